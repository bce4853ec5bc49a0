#pragma once
// A local chain for one test program: scripts/devchain on a free loopback port, stopped by its pid.

#include "clients/ContractSettings.h"

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace testing_chain {

// Key and IV of the test's string protection; the chain's key file is protected with them.
inline constexpr const char* kTestSecurityKey = "TestKey-0123456789-abcdefghijklm";
inline constexpr const char* kTestSecurityIv = "TestIv-012345678";

class DevChain {
  public:
    // Starts the chain and waits until its contracts are deployed; throws when it does not come up.
    DevChain();
    ~DevChain();
    DevChain(const DevChain&) = delete;
    DevChain& operator=(const DevChain&) = delete;

    // Stops the chain by its pid and waits for it to end; its folder and settings stay. Once is enough.
    void Stop();

    // The settings the chain wrote, with the game account's key read back from its key file.
    const tessra::ContractSettings& settings() const { return settings_; }
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    tessra::ContractSettings settings_;
};

// AES-256-CBC with the test key and IV, in Base64: the protection the contract clients get in tests.
std::string TestProtect(const std::string& text);
std::string TestUnprotect(const std::string& text);

}  // namespace testing_chain
