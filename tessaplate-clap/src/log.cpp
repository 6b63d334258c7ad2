/*
 * Delivers messages to the host's log when it offers one and to stderr otherwise. The constructor
 * asks the host for its log extension once, and later writes reuse that pointer.
 */
#include "tessaplate-clap/log.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tessaplate-clap/text.hpp"

namespace tessaplate_clap {

HostLog::HostLog(const abi::clap_host_t* host) noexcept : host_(host) {
    if (host != nullptr && host->get_extension != nullptr) {
        log_ = static_cast<const abi::clap_host_log_t*>(host->get_extension(host, abi::CLAP_EXT_LOG));
    }
}

void HostLog::write(abi::clap_log_severity severity, std::string_view message) const noexcept {
    // The host wants a NUL-terminated text; a stack buffer keeps this usable on the audio thread.
    char buffer[512];
    // Texts longer than 511 bytes are cut on a character boundary, leaving room for the NUL that
    // both outputs below rely on.
    copy_text(message, buffer, sizeof buffer);
    if (has_host_log()) {
        log_->log(host_, severity, buffer);
        return;
    }
    if (severity == abi::CLAP_LOG_ERROR || severity == abi::CLAP_LOG_FATAL) {
        stderr_error(buffer);
    } else {
        std::fprintf(stderr, "[CLAP_HOST_MISBEHAVING] %s\n", buffer);
    }
}

void detail_line(std::string_view plugin_id, std::string_view detail) noexcept {
    // A string_view need not end in NUL, so the precision tells printf where to stop.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(plugin_id.size()), plugin_id.data(),
                 static_cast<int>(detail.size()), detail.data());
}

void stderr_error(std::string_view message) noexcept {
    std::fprintf(stderr, "[CLAP_PLUGIN_ERROR] %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace tessaplate_clap
