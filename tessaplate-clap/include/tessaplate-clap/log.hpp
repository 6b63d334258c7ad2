#pragma once
// Host-facing failure messages: through the host's "clap.log" at error severity, or, when the
// host has none, on standard error after "[CLAP_PLUGIN_ERROR] ".

#include <string_view>

#include "tessaplate-clap-abi/abi.hpp"

namespace tessaplate_clap {

class HostLog {
  public:
    HostLog() = default;
    // Looks the host's log up once; the log may be called from any thread afterwards.
    explicit HostLog(const abi::clap_host_t* host) noexcept;

    void error(std::string_view message) const noexcept { write(abi::CLAP_LOG_ERROR, message); }
    // Host misbehaviour the binding layer notices (wrong thread, calls out of lifecycle order).
    void host_misbehaving(std::string_view message) const noexcept {
        write(abi::CLAP_LOG_HOST_MISBEHAVING, message);
    }
    void write(abi::clap_log_severity severity, std::string_view message) const noexcept;

    bool has_host_log() const noexcept { return log_ != nullptr && log_->log != nullptr; }

  private:
    const abi::clap_host_t* host_ = nullptr;
    const abi::clap_host_log_t* log_ = nullptr;
};

// One diagnostic line on standard error: "{plugin id}: {detail}\n".
void detail_line(std::string_view plugin_id, std::string_view detail) noexcept;

// Writes "[CLAP_PLUGIN_ERROR] {message}\n" on standard error.
void stderr_error(std::string_view message) noexcept;

}  // namespace tessaplate_clap
