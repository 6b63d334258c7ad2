/*
 * Holds the parameter values and changes them through Edit. A set that alters a value is logged,
 * and a begin and end pair frames a gesture whose values before and after go to the undo history.
 * Undo and redo send recorded values through the same calls with the Replay origin, so log readers
 * see them as edits but they record no new history. An index out of range aborts the process.
 */
#include "tessaplate-model/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaplate_model {

namespace {

// Unlike ==, this tells 0.0 from -0.0.
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

Model::Model(std::span<const ParamSpec> specs) : specs_(specs) {
    values_.reserve(specs.size());
    for (const ParamSpec& spec : specs)
        values_.push_back(spec.clamp(spec.default_value));
    gestures_.resize(specs.size());
}

void Model::check(std::uint32_t index) const {
    if (index >= specs_.size()) {
        std::fprintf(stderr, "parameter index %u is out of range (the model has %zu)\n", index,
                     specs_.size());
        std::abort();
    }
}

float Model::value(std::uint32_t index) const {
    check(index);
    return values_[index];
}

float Model::get_normalized(std::uint32_t index) const {
    check(index);
    return specs_[index].normalize(values_[index]);
}

const ParamGesture& Model::gesture(std::uint32_t index) const {
    check(index);
    return gestures_[index];
}

bool Model::any_gesture_open() const {
    return std::any_of(gestures_.begin(), gestures_.end(), [](const ParamGesture& g) { return !g.idle(); });
}

// The swap leaves the queue empty, so a request is handed out once.
std::vector<Request> Model::take_requests() {
    std::vector<Request> taken;
    taken.swap(requests_);
    return taken;
}

Edit Model::edit(EditOrigin origin) {
    return Edit(*this, origin);
}

bool Model::undo() {
    // Tested before a step is taken, so a refusal costs no history. During an open gesture,
    // replay's begin would be ignored and its end would close that gesture early.
    if (any_gesture_open())
        return false;
    std::optional<UndoStep> step = undo_.take_undo();
    if (!step)
        return false;
    // Walked backwards so the oldest value wins: if a step moved one parameter from 0.2 to 0.5 and
    // then to 0.8, the last write is 0.2.
    for (auto it = step->rbegin(); it != step->rend(); ++it)
        replay(it->param, it->before);
    return true;
}

bool Model::redo() {
    if (any_gesture_open())
        return false;
    std::optional<UndoStep> step = undo_.take_redo();
    if (!step)
        return false;
    for (const UndoChange& change : *step)
        replay(change.param, change.after);
    return true;
}

void Model::replay(std::uint32_t index, float value) {
    Edit edit(*this, EditOrigin::Replay);
    edit.begin(index);
    edit.set(index, value);
    edit.end(index);
}

// The history is dropped because its values predate the load. An open gesture takes the loaded
// value as its new start, so its end records only what changed afterwards.
void Model::after_host_load() {
    undo_.clear_history();
    for (std::size_t i = 0; i < gestures_.size(); ++i) {
        if (!gestures_[i].idle())
            gestures_[i].value = values_[i];
    }
}

void Edit::set(std::uint32_t index, float value) {
    model_.check(index);
    // The one gate for values: whatever reaches the model is finite, so undo history, presets
    // and the engine never see a NaN through it.
    if (!std::isfinite(value))
        return;
    const float v = model_.specs_[index].clamp(value);
    // Compared after clamping, so pushing a 0..1 parameter that is already at 1 up to 1.5 logs
    // nothing.
    if (same_bits(v, model_.values_[index]))
        return;
    model_.values_[index] = v;
    model_.log_.push({ModelEventKind::Set, origin_, index, v});
}

void Edit::set_normalized(std::uint32_t index, float travel) {
    model_.check(index);
    // Stopped here because denormalize would turn a NaN into the default and an infinity into an
    // end of the range.
    if (!std::isfinite(travel))
        return;
    set(index, model_.specs_[index].denormalize(travel));
}

void Edit::begin(std::uint32_t index) {
    model_.check(index);
    ParamGesture& slot = model_.gestures_[index];
    // Gestures do not nest: a second begin leaves the first one's start value and origin in place,
    // and the first end closes it.
    if (!slot.idle())
        return;
    slot.value = model_.values_[index];
    slot.origin = static_cast<std::uint8_t>(origin_);
    model_.log_.push({ModelEventKind::Begin, origin_, index, 0.0f});
}

void Edit::end(std::uint32_t index) {
    model_.check(index);
    ParamGesture& slot = model_.gestures_[index];
    if (slot.idle())
        return;
    // Read before the slot is marked idle, since that mark overwrites the origin.
    const std::uint8_t opener = slot.origin;
    const float before = slot.value;
    slot.origin = ParamGesture::IDLE;
    model_.log_.push({ModelEventKind::End, origin_, index, 0.0f});
    const float after = model_.values_[index];
    // The origin that opened the gesture counts, not the one closing it. A gesture that comes back
    // to its starting value leaves nothing to undo.
    if (opener == static_cast<std::uint8_t>(EditOrigin::Editor) && !same_bits(before, after)) {
        model_.undo_.record({index, before, after});
    }
}

void Edit::reset(std::uint32_t index) {
    model_.check(index);
    begin(index);
    set(index, model_.specs_[index].default_value);
    end(index);
}

void Edit::request(const Request& request) {
    model_.requests_.push_back(request);
}

}  // namespace tessaplate_model
