#pragma once
// The browser pages of the back-end and their scripts, from the pages/ folder of its data: the sign page
// and the wallet-operation page. Every answer carries a content security policy that lets a page load
// only this server's own scripts, so no text a request carries can run as script.

#include "BackendRequest.h"

#include <filesystem>
#include <string>

namespace backend_server {

constexpr const char* kContentSecurityPolicy = "default-src 'self'";
constexpr const char* kPagesFolder = "pages";

class PageHandler {
  public:
    explicit PageHandler(std::filesystem::path dataDir) : dir_(std::move(dataDir) / kPagesFolder) {}

    // A file of the pages folder by its plain name ("sign.html", "wallet.js"); 404 for any other name.
    BackendResponse Page(const std::string& name) const;

  private:
    std::filesystem::path dir_;
};

}  // namespace backend_server
