/*
 * Copies what the audio side publishes into plain fields of Live, once per step, and raises a
 * generation counter for each kind of data that changed. LiveMeter and LiveScope remember the last
 * counter they saw. Their update compares it with the current one, copies new data into an object
 * shared with the drawing widget, and returns whether anything changed. So step has to run before
 * the widgets' update if a tick's readings are to show in that tick.
 */
#include "tessaplate/live.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include "tessaplate/editor_state.hpp"

namespace tessaplate {

namespace telemetry = tessaplate_bridge::telemetry;

// Other kinds of control get no slot, so a LiveMeter made for one finds nothing to read. The
// scratch buffer gets its full length here because step lays a fixed-length span over it.
Live::Live(const tessaplate_core::Layout& layout) : scratch(telemetry::SCOPE_LEN, 0.0f) {
    for (const tessaplate_core::Control& control : layout.controls) {
        if (control.kind != tessaplate_core::ControlKind::Meter)
            continue;
        LiveMeterSlot slot;
        slot.control = control.index;
        meters.push_back(slot);
    }
}

void Live::step(telemetry::TelemetryReader& reader, double now) {
    // Without new frames the ring holds what the last read copied, so it is not copied again.
    if ((!scope_read || now - *scope_read >= scope_style.interval) && reader.scope_fresh()) {
        if (reader.scope(std::span<float, telemetry::SCOPE_LEN>(scratch.data(), telemetry::SCOPE_LEN))) {
            // Set only after a successful copy, so a failed read does not start a new waiting
            // interval.
            scope_read = now;
            ++scope_reads;
            // The trigger never starts later than the last whole window; held to that all the same.
            const std::size_t s = std::min(tessaplate_core::trigger(scratch, telemetry::SCOPE_LEN,
                                                                    SCOPE_WINDOW, scope_style.trigger_level),
                                           telemetry::SCOPE_LEN - SCOPE_WINDOW);
            const std::span<const float> window(scratch.data() + s, SCOPE_WINDOW);
            // Plain float equality: a NaN sample never matches, so it always counts as new.
            bool same = capture.size() == SCOPE_WINDOW;
            // An empty capture already differs by its size, so the loop does not index it.
            for (std::size_t i = 0; same && i < SCOPE_WINDOW; ++i)
                same = capture[i] == window[i];
            if (!same) {
                capture.assign(window.begin(), window.end());
                // scope_reads counts each copy, but this one counts only windows that differ, so
                // an unchanging trace causes no redraw.
                ++scope_generation;
            }
        }
    }

    const std::array<float, telemetry::ENGINE_VALUES> values = reader.engine_values();
    bool values_changed = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Comparing bits keeps a steady NaN from counting as a change at each step, which a float
        // comparison would do.
        values_changed |=
            std::bit_cast<std::uint32_t>(values[i]) != std::bit_cast<std::uint32_t>(engine_values[i]);
    }
    if (values_changed) {
        engine_values = values;
        ++values_generation;
    }

    if (reader.poll_frame()) {
        frame.assign(reader.frame().begin(), reader.frame().end());
        ++frame_generation;
    }

    // Taking resets the audio side's maxima, so every reading is made once for the tick.
    const telemetry::Peaks out = reader.take_peaks();
    for (std::uint32_t n = 0; n < engine_peaks.size(); ++n) {
        const auto [left, right] = reader.take_engine_peaks(n);
        engine_peaks[n] = {left, right};
    }

    for (LiveMeterSlot& slot : meters) {
        std::size_t channels = 2;
        std::array<float, 2> peaks{0.0f, 0.0f};
        if (slot.source.kind == MeterSource::Kind::OutputPeaks) {
            // A source pair beyond engine_peaks keeps the two zero peaks set above, so its
            // ballistics are still updated, with silence.
            channels = out.channels;
            peaks = {out.left, out.right};
        } else if (slot.source.pair < engine_peaks.size()) {
            peaks = engine_peaks[slot.source.pair];
        }
        if (slot.ballistics.update(channels, peaks, meter_style, now)) {
            slot.shown = slot.ballistics.levels();
            ++slot.generation;
        }
    }
}

// The drawing widget shares levels_, so update can change what is drawn by writing through the
// pointer.
LiveMeter::LiveMeter(ControlId control, const tessaplate_core::MeterStyle& style)
    : levels_(std::make_shared<tessaplate_core::MeterLevels>()), meter_(levels_, style), control_(control) {}

// Returns true only when the slot's generation moved since the last call; a control without a slot
// gives false.
bool LiveMeter::update(const EditorState& state) {
    for (const LiveMeterSlot& slot : state.live().meters) {
        if (slot.control != control_)
            continue;
        if (seen_ == slot.generation)
            return false;
        seen_ = slot.generation;
        *levels_ = slot.shown;
        return true;
    }
    return false;
}

void LiveMeter::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                     const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState& state) {
    meter_.draw(pixmap, rect, transform, state);
}

LiveScope::LiveScope(const ScopeStyle& style)
    : samples_(std::make_shared<std::vector<float>>()), scope_(style.look(), samples_) {}

bool LiveScope::update(const EditorState& state) {
    const Live& live = state.live();
    if (seen_ == live.scope_generation)
        return false;
    // The generation is recorded along with the copy, so the same capture is not copied twice.
    seen_ = live.scope_generation;
    *samples_ = live.capture;
    return true;
}

void LiveScope::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                     const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState& state) {
    scope_.draw(pixmap, rect, transform, state);
}

}  // namespace tessaplate
