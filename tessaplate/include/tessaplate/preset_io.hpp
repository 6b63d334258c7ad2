#pragma once
// Import, export and sharing of preset files through the platform. Requests return at
// once; each dialog's outcome comes back later as one `IoEvent` from `take_event`, which
// the editor polls on its tick until it gives none.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaplate-model/preset_result.hpp"

namespace tessaplate {

struct IoEvent {
    enum class Kind : std::uint8_t {
        Imported,  // text: the whole text of the chosen file
        Exported,  // text: the file name (last path component) written
        Failed,    // text: a message for the user
    };
    Kind kind = Kind::Failed;
    std::string text;

    static IoEvent imported(std::string text) { return {Kind::Imported, std::move(text)}; }
    static IoEvent exported(std::string file_name) { return {Kind::Exported, std::move(file_name)}; }
    static IoEvent failed(std::string message) { return {Kind::Failed, std::move(message)}; }

    friend bool operator==(const IoEvent&, const IoEvent&) = default;
};

// `export` and `import` are C++ keywords, hence the trailing underscores.
class PresetIo {
  public:
    virtual ~PresetIo() = default;

    // Offers the text for saving under the suggested file name ("User presets.presetbank"
    // for a library, "{name}.preset" for one preset).
    virtual void export_(std::string_view suggested_name, std::string_view text) = 0;
    // Asks for a preset or library file to import.
    virtual void import_() = 0;
    // Dropped data that is not a list of files; true when it was taken.
    virtual bool import_dropped(std::span<const std::uint32_t> /*items*/) { return false; }
    virtual bool can_share() const { return false; }
    virtual tessaplate_model::Status share(std::string_view /*text*/) {
        return tessaplate_model::Failure{"sharing isn't available here"};
    }
    virtual std::optional<IoEvent> take_event() = 0;
};

}  // namespace tessaplate
