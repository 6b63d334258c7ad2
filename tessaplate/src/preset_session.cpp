// The preset session: its operations on the editor state (loading, stepping, saving, importing
// and random presets) and the rules they follow. Every outcome a user should see ends in the
// flash or in the result.
#include <bit>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "tessaplate-core/input.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/preset_session.hpp"
#include "tessaplate/library.hpp"
#include "tessaplate/names.hpp"
#include "tessaplate-model/unicode.hpp"

namespace tessaplate {

namespace {

using tessaplate_model::Failure;
using tessaplate_model::Preset;
using tessaplate_model::Result;
using tessaplate_model::Status;

// The whole file, or the system's text for why it could not be read.
Result<std::string> read_file(const std::string& path) {
    // Cleared first so that a stale code is not reported; EIO stands in when the failure sets
    // none.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return Failure{std::generic_category().message(errno != 0 ? errno : EIO)};
    std::string bytes;
    char buffer[8192];
    std::size_t got;
    // A count of zero means either the end or an error, which ferror tells apart afterwards.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    // Taken before fclose, which may change errno.
    const int code = errno != 0 ? errno : EIO;
    std::fclose(file);
    if (failed)
        return Failure{std::generic_category().message(code)};
    return bytes;
}

using tessaplate_model::unicode::quoted;

}  // namespace

// Lists factory presets first, in their own order, then user presets folder by folder as the
// store's tree gives them. Without a store the list is empty even if there are factory rows. A
// factory entry carries its row, which step_text uses to find its text.
std::vector<StepEntry> stepping_list(const PresetSession& session) {
    std::vector<StepEntry> list;
    if (!session.store)
        return list;
    for (std::size_t i = 0; i < session.factory.size(); ++i) {
        const FactoryPreset& row = session.factory[i];
        list.push_back({Place::factory(std::string(row.category)), std::string(row.name), i});
    }
    for (const Folder& folder : session.store->tree()) {
        for (const std::string& name : folder.presets)
            list.push_back({Place::user(folder.name), name});
    }
    return list;
}

// Finds the current preset in the list, or nothing if the session has no name or place, or the
// preset is no longer listed.
std::optional<std::size_t> step_position(std::span<const StepEntry> list, const PresetSession& session) {
    if (!session.place || !session.name)
        return std::nullopt;
    const auto names_current = [&](const StepEntry& e) {
        return e.place == *session.place && e.name == *session.name;
    };
    // The remembered index is tried first because two entries may share place and name. If entries
    // 3 and 4 were alike, a plain search would stop at 3 each time, and stepping forward would
    // pick 4 again and again. The index is checked against the entry, since the list may have
    // changed.
    if (session.stepped && *session.stepped < list.size() && names_current(list[*session.stepped])) {
        return session.stepped;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (names_current(list[i]))
            return i;
    }
    return std::nullopt;
}

// Factory text comes from the session's rows and user text from the store. No value means that the
// row is out of range, there is no store, or the store returned nothing.
std::optional<std::string> step_text(const StepEntry& entry, const PresetSession& session) {
    if (entry.factory_row) {
        if (*entry.factory_row >= session.factory.size())
            return std::nullopt;
        return std::string(session.factory[*entry.factory_row].text);
    }
    if (!session.store)
        return std::nullopt;
    return session.store->read(PresetPath(entry.place.text, entry.name));
}

// Each call replaces rng_state with the generator's first output and makes the seed from the next,
// so successive calls continue one sequence.
random::Seed draw_seed(PresetSession& session) {
    random::Rng rng(random::splitmix(session.rng_state));
    session.rng_state = rng.next();
    random::Seed seed{static_cast<std::uint32_t>(rng.next()) & random::SEED_MASK};
    if (session.flavour_of) {
        // A run of one flavour is made less likely, not impossible.
        if (session.last_flavour && session.flavour_of(seed.value) == *session.last_flavour &&
            rng.unit() < 0.5f) {
            seed.value = static_cast<std::uint32_t>(rng.next()) & random::SEED_MASK;
        }
        // Worked out again from the final seed, which the redraw may have changed.
        session.last_flavour = session.flavour_of(seed.value);
    }
    return seed;
}

std::string seed_text(std::uint32_t seed) {
    return random::Seed{seed}.fmt();
}

// Makes a preset current: its values, name and comment. It leaves session_.place alone, so each
// caller sets or clears the place afterwards. It also clears flavour_word, so a caller that wants
// one must set it after this call.
void EditorState::load_preset(const Preset& preset) {
    session_.flavour_word.reset();
    session_.place_unconfirmed = false;
    session_.comment = preset.comment;
    const std::vector<float> values = preset.values_for(model_.specs());
    // The order matters: the first flush comes before the voice reset, and the preset's own edits
    // are flushed after it.
    flush_engine();
    link_->send(tessaplate_bridge::EngineEvent::reset_voices());
    engine_changed_ = true;
    session_.loading = true;
    Edit edit(model_, EditOrigin::Editor);
    edit.group([&](Edit& e) {
        // Stops at the shorter of the model and the value list, so neither is read past its end.
        for (std::uint32_t i = 0; i < model_.count() && i < values.size(); ++i) {
            // Parameters that already hold the same bits get no begin, set or end. Comparing bits
            // also lets an unchanged NaN be skipped.
            if (std::bit_cast<std::uint32_t>(values[i]) == std::bit_cast<std::uint32_t>(model_.value(i)))
                continue;
            e.begin(i);
            e.set(i, values[i]);
            e.end(i);
        }
    });
    flush_engine();
    session_.loading = false;
    session_.name = preset.name;
    // Cleared after the edits and the flush, so a mark they may have left does not outlast the
    // load.
    session_.modified = false;
}

// Loads a preset that carries no values of its own. The name is cleared afterwards because
// load_preset sets it; a missing name is shown as Init, and without a place a save has to ask for
// one.
void EditorState::init_preset() {
    Preset init;
    init.name = "Init";
    load_preset(init);
    session_.name.reset();
    session_.place.reset();
}

// Loads the next or previous preset in stepping order, wrapping at both ends. Reading and parsing
// come before load_preset, so a failed step leaves the current preset as it was.
Status EditorState::step_preset(bool next) {
    if (!session_.store)
        return Failure{"No presets yet"};
    const std::vector<StepEntry> list = stepping_list(session_);
    if (list.empty())
        return Failure{"No presets yet"};

    const std::optional<std::size_t> current = step_position(list, session_);
    const std::size_t n = list.size();
    std::size_t pick;
    if (current) {
        // Adding n before taking 1 away keeps the unsigned index from wrapping below zero: with
        // five entries, going back from 0 gives (0 + 5 - 1) % 5 = 4.
        pick = next ? (*current + 1) % n : (*current + n - 1) % n;
    } else {
        // With no current position, forward starts at the first entry and back at the last.
        pick = next ? 0 : n - 1;
    }
    const StepEntry& entry = list[pick];

    const std::optional<std::string> text = step_text(entry, session_);
    if (!text)
        return Failure{quoted(entry.name) + " has gone"};
    Result<Preset> parsed = Preset::parse(*text);
    if (!parsed)
        return Failure{quoted(entry.name) + ": " + parsed.error()};
    Preset preset = std::move(parsed).value();
    // The listed name replaces the one inside the text, since step_position compares the session's
    // name with the list.
    preset.name = entry.name;
    load_preset(preset);
    session_.place = entry.place;
    // Kept so that the next step can tell apart entries with the same name and place.
    session_.stepped = pick;
    return Status::success();
}

// Takes the model's present values, adds the session's comment, and adds product and version only
// when the session has an app version.
Preset EditorState::capture_preset(std::string name) const {
    Preset preset = Preset::capture(std::move(name), model_.specs(), model_.values());
    if (session_.app_version) {
        preset.product = session_.app_version->product;
        preset.version = session_.app_version->version;
    }
    preset.comment = session_.comment;
    return preset;
}

std::pair<std::string, std::string> EditorState::current_preset_text() const {
    std::string name = session_.name.value_or("Init");
    std::string text = capture_preset(name).to_text(model_.specs());
    return {std::move(name), std::move(text)};
}

// The session takes the new name and place only after the store has accepted the text, so a failed
// write leaves both, and the modified flag, unchanged.
Status EditorState::write_user_preset(const std::string& name, const std::optional<std::string>& folder) {
    if (!session_.store)
        return Failure{"no presets"};
    const std::string text = capture_preset(name).to_text(model_.specs());
    Status written = session_.store->write(PresetPath(folder, name), text);
    if (!written)
        return written;
    session_.name = name;
    session_.place = Place::user(folder);
    session_.place_unconfirmed = false;
    session_.modified = false;
    return Status::success();
}

// Overwrites the current user preset. A factory preset, a missing name or place, or a place not
// yet confirmed gives NeedsSaveAs, and nothing is written.
SaveOutcome EditorState::save_preset_in_place() {
    if (!session_.place || session_.place->kind == Place::Kind::Factory || !session_.name ||
        session_.place_unconfirmed) {
        return {SaveOutcome::Kind::NeedsSaveAs, {}};
    }
    // Name and folder are copied because write_user_preset takes references and assigns to
    // session_.name and session_.place.
    const std::string name = *session_.name;
    const std::optional<std::string> folder = session_.place->text;
    Status written = write_user_preset(name, folder);
    if (!written)
        return {SaveOutcome::Kind::Failed, written.error()};
    return {SaveOutcome::Kind::Saved, {}};
}

// Parses the text and checks its product and version before loading, so a refused import changes
// nothing. The place is cleared afterwards, so saving in place asks for a name and folder and does
// not overwrite the preset that was current.
Result<std::string> EditorState::import_preset_text(std::string_view text) {
    Result<Preset> parsed = Preset::parse(text);
    if (!parsed)
        return Failure{parsed.error()};
    const Preset& preset = parsed.value();
    if (session_.app_version) {
        Status accepted = session_.app_version->accepts(preset.product, preset.version);
        if (!accepted)
            return Failure{accepted.error()};
    }
    load_preset(preset);
    session_.place.reset();
    return preset.name;
}

// A library goes into the store and a single preset is loaded into the editor. Either way the
// result, good or bad, is flashed.
void EditorState::import_and_flash(std::string_view text) {
    if (is_library(text)) {
        Result<Library> library = parse_library(text);
        if (!library) {
            flash_preset("Couldn't import: " + library.error());
            return;
        }
        if (session_.app_version) {
            Status accepted = session_.app_version->accepts(library.value().product, library.value().version);
            if (!accepted) {
                flash_preset("Couldn't import: " + accepted.error());
                return;
            }
        }
        // Only a library needs a store; a single preset can be imported without one.
        if (!session_.store) {
            flash_preset("Couldn't import: this editor keeps no user presets");
            return;
        }
        flash_preset(import_library(*session_.store, library.value(), session_.app_version).summary());
        return;
    }
    Result<std::string> imported = import_preset_text(text);
    if (imported) {
        flash_preset("Imported " + quoted(imported.value()));
    } else {
        flash_preset("Couldn't import: " + imported.error());
    }
}

void EditorState::randomise_preset() {
    randomise_preset_seeded(draw_seed(session_).value);
}

// Builds a preset from a seed and loads it. Without a randomiser the values follow from the seed
// and the specs alone; a randomiser is also given the current values and the defaults.
void EditorState::randomise_preset_seeded(std::uint32_t seed) {
    random::Rng generator = random::Seed{seed}.rng();
    const std::span<const ParamSpec> specs = model_.specs();
    RandomPreset made;
    if (session_.randomiser) {
        std::vector<float> defaults;
        defaults.reserve(specs.size());
        for (const ParamSpec& spec : specs)
            defaults.push_back(spec.default_value);
        std::uint64_t word = generator.state();
        made = session_.randomiser(word, model_.values(), defaults);
        // The seed is added to the comment, so the text tells which seed made the preset.
        made.comment =
            made.comment ? *made.comment + ", seed " + seed_text(seed) : "Random, seed " + seed_text(seed);
    } else {
        for (const ParamSpec& spec : specs) {
            // One number is drawn for each parameter before its kind is looked at, so a change of
            // kind does not shift the numbers later parameters get.
            const std::uint64_t out = generator.next();
            const std::size_t labels =
                spec.kind.tag == tessaplate_model::SpecKindTag::Stepped ? spec.kind.labels.size() : 0;
            if (spec.kind.tag == tessaplate_model::SpecKindTag::Toggle) {
                made.values.push_back(spec.clamp(spec.min + static_cast<float>(out % 2)));
            } else if (labels > 0) {
                // Picks a step by remainder: with four labels, an output of 10 gives 2, so the
                // value is min + 2 before clamping.
                made.values.push_back(spec.clamp(spec.min + static_cast<float>(out % labels)));
            } else {
                // The top 24 bits fit a float exactly, so the fraction is at least 0 and stays
                // below 1. Top bits of 0x800000 give 0.5.
                made.values.push_back(spec.denormalize(static_cast<float>(out >> 40) * 0x1p-24f));
            }
        }
        made.name = "Random";
        made.comment = "Random, seed " + seed_text(seed);
    }
    Preset preset;
    preset.name = made.name;
    // Values are paired with spec ids by position. Surplus values are dropped, and parameters
    // without a value are left out of the preset.
    for (std::size_t i = 0; i < specs.size() && i < made.values.size(); ++i) {
        preset.values.emplace_back(specs[i].id, made.values[i]);
    }
    preset.comment = made.comment;
    load_preset(preset);
    session_.place.reset();
    // Has to follow load_preset, which clears the flavour word.
    session_.flavour_word = made.flavour_word;
}

std::optional<std::pair<SharedStore, std::span<const FactoryPreset>>> EditorState::preset_setup() const {
    if (!session_.store)
        return std::nullopt;
    return std::pair<SharedStore, std::span<const FactoryPreset>>(*session_.store, session_.factory);
}

// Returns whether the drop was taken. A file counts as taken once its name fits, even if reading
// or importing it then fails, because the failure is flashed. Several files are handled in turn,
// so the last single preset to load stays current.
bool import_drop(EditorState& state, const tessaplate_core::DropPayload& payload) {
    if (payload.kind == tessaplate_core::DropPayload::Kind::Items) {
        // Dropped items go to the session's preset_io; without one the drop is not taken.
        const std::shared_ptr<PresetIo>& io = state.preset_session().preset_io;
        return io && io->import_dropped(payload.items);
    }
    bool taken = false;
    for (const std::string& path : payload.paths) {
        // Takes the part after the last slash: "/a/Pad.preset" gives "Pad.preset". A path that
        // ends in a slash gives an empty name and is skipped.
        const std::size_t slash = path.find_last_of('/');
        const std::string_view last =
            slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        // The UTF-8 copy serves only to test the ending; the file is opened by its original path
        // bytes.
        if (last.empty() || !is_import_file(tessaplate_model::unicode::to_valid_utf8(last)))
            continue;
        taken = true;
        Result<std::string> bytes = read_file(path);
        if (!bytes) {
            state.flash_preset("Couldn't import: " + bytes.error());
            continue;
        }
        state.import_and_flash(tessaplate_model::unicode::to_valid_utf8(bytes.value()));
    }
    return taken;
}

}  // namespace tessaplate
