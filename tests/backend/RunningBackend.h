#pragma once
// A real backend-server process on a free loopback port, with its own database and server credential,
// and the requests the game sends it: the encrypted "block" form posts and the sign page's JSON post.

#include "AccountStore.h"
#include "BackendSettings.h"

#include "backend/OradelWebResponse.h"
#include "backend/PlayerData.h"
#include "backend/SecurityManager.h"

#include <eth/PersonalMessage.h>
#include <eth/Secp256k1.h>
#include <http/Escape.h>
#include <http/Timestamp.h>

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

inline const std::filesystem::path kSourceData = std::filesystem::path(PUZZLER_SOURCE_DIR) / "data";
inline const std::string kBackendProgram = PUZZLER_BINARY_DIR "/tools/backend-server/backend-server";
inline constexpr const char* kServerCredential = "game-server-credential-for-tests";

inline backend_server::ProtectionSettings ShippedProtection() {
    return backend_server::ReadProtectionSettings(kSourceData, std::nullopt);
}

struct BackendAnswer {
    int status = 0;
    std::string body;
    std::string plain;  // the decrypted `response` of a 200 answer
};

class RunningBackend {
  public:
    struct Options {
        bool serverKey = true;  // --server-key with kServerCredential
        std::vector<std::string> trustedHosts;
        std::vector<std::string> extraArgs;
    };

    explicit RunningBackend(Options options) : RunningBackend(options, FreshTempDir("backend")) {}
    RunningBackend() : RunningBackend(Options{}) {}
    RunningBackend(Options options, std::filesystem::path dir) : dir_(std::move(dir)) {
        protection_ = ShippedProtection();
        port_ = FreeLoopbackPort();
        std::vector<std::string> args = {
            "--port", std::to_string(port_), "--data",      (kSourceData / "backend").string(),
            "--db",   database().string(),   "--log-level", "warn"};
        if (options.serverKey) {
            const auto keyFile = dir_ / "oradel";
            std::ofstream(keyFile) << SecurityManager::Encrypt(protection_.securityKey,
                                                               protection_.securityIv, kServerCredential);
            args.insert(args.end(), {"--server-key", keyFile.string()});
        }
        for (const auto& host : options.trustedHosts)
            args.insert(args.end(), {"--trusted-host", host});
        args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
        process_ = std::make_unique<ChildProcess>(
            kBackendProgram, args, std::vector<std::string>{"PUZZLER_DATA=" + kSourceData.string()});
        if (!process_->WaitForOutput("listening at", std::chrono::seconds(20)))
            ADD_FAILURE() << "backend-server did not start: " << process_->Stderr() << process_->Stdout();
    }
    ~RunningBackend() {
        process_.reset();
        std::filesystem::remove_all(dir_);
    }

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::filesystem::path database() const { return dir_ / "backend.sqlite"; }
    ChildProcess& process() { return *process_; }
    const backend_server::ProtectionSettings& protection() const { return protection_; }

    std::string Encrypt(const std::string& text) const {
        return SecurityManager::Encrypt(protection_.securityKey, protection_.securityIv, text);
    }

    // A form post of "event=block&encreq=..."; a credential is sent as a Bearer token.
    BackendAnswer PostForm(const std::string& form, const std::string& credential = "") const {
        httplib::Client client("127.0.0.1", port_);
        httplib::Headers headers;
        if (!credential.empty())
            headers.emplace("Authorization", "Bearer " + credential);
        auto res = client.Post("/index.cfm", headers, form, "application/x-www-form-urlencoded");
        BackendAnswer out;
        if (!res)
            return out;
        out.status = res->status;
        out.body = res->body;
        if (res->status == 200) {
            out.plain = SecurityManager::Decrypt(protection_.securityKey, protection_.securityIv,
                                                 OradelWebResponse::FromJson(res->body).response);
        }
        return out;
    }
    // The record as the game sends it: action and timestamp set, encrypted into the form.
    BackendAnswer Post(PlayerData record, const std::string& action,
                       const std::string& credential = "") const {
        record.action = action;
        record.timestamp = http::NowTimestamp();
        return PostForm(http::EncodeForm({{"event", "block"}, {"encreq", Encrypt(record.ToJson())}}),
                        credential);
    }
    PlayerData PostRecord(PlayerData record, const std::string& action,
                          const std::string& credential = "") const {
        auto answer = Post(std::move(record), action, credential);
        EXPECT_EQ(answer.status, 200) << action << ": " << answer.body;
        return answer.status == 200 ? PlayerData::FromJson(answer.plain) : PlayerData{};
    }

    // The sign page as the game opens it, then the page's post of the wallet's signature.
    int OpenSignPage(const std::string& transaction, const std::string& message) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_url_encode(false);  // the address goes out as the game wrote it, like a browser's
        auto res = client.Get(("/index.cfm?event=block.sign&transaction=" + transaction +
                               "&message=" + http::FormUrlEncode(message))
                                  .c_str());
        return res ? res->status : 0;
    }
    int PostSignature(const std::string& transaction, const std::string& address,
                      const std::string& signature) const {
        httplib::Client client("127.0.0.1", port_);
        const std::string body = R"({"transaction":")" + transaction + R"(","address":")" + address +
                                 R"(","signature":")" + signature + R"("})";
        auto res = client.Post("/index.cfm?event=block.sign", body, "application/json");
        if (res && res->status != 200)
            lastRefusal = res->body;
        return res ? res->status : 0;
    }

    // Row counts of every table, read beside the running server (WAL lets both in).
    std::vector<std::int64_t> Rows() const {
        backend_server::AccountStore store(database());
        std::vector<std::int64_t> rows;
        for (const char* t : {"accounts", "ledger", "signatures", "redemptions"})
            rows.push_back(store.CountRows(t));
        return rows;
    }

    mutable std::string lastRefusal;  // the body of the last refused signature post

  private:
    std::filesystem::path dir_;
    backend_server::ProtectionSettings protection_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// A wallet's personal-message signature, as the sign page receives it from window.ethereum.
inline std::string WalletSignature(const std::string& text, const eth::PrivateKey& key) {
    const auto rsv = eth::Sign(eth::PersonalMessageHash(text), key).ToRsv();
    return eth::ToHex(rsv);
}

}  // namespace testing_support
