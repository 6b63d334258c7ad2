#pragma once
// One binding per faceplate control, in faceplate order, and the instrument's own bindings
// among them: the value hover texts, the filter cutoff's note steps while it is tuned, and the
// small switches of the curve and algorithm buttons.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate-model/bindings.hpp"
#include "zorta/display_text.hpp"

namespace zorta {

// Knobs and faders all travel the whole range over 200 pixels, a tenth of that with shift, and
// a hundredth of the range per wheel unit.
inline constexpr float DRAG_PX = 200.0f;
inline constexpr float FINE = 0.1f;
inline constexpr float WHEEL_STEP = 0.01f;

// A framework binding with the hover text "<name>  <value text>" of the parameter it edits.
class Shown final : public tessaplate_model::Binding {
  public:
    Shown(std::uint32_t param, std::unique_ptr<tessaplate_model::Binding> inner)
        : inner_(std::move(inner)), param_(param) {}

    void on_event(const tessaplate_model::ControlEvent& event, tessaplate_model::Edit& edit) override {
        inner_->on_event(event, edit);
    }
    tessaplate_model::WidgetState display(const tessaplate_model::Model& model) const override {
        return inner_->display(model);
    }
    std::vector<std::uint32_t> params() const override { return inner_->params(); }
    std::optional<std::string> describe(const tessaplate_model::Model& model) const override;
    tessaplate_model::Status attach(const tessaplate_model::Control& control,
                                    std::span<const tessaplate_model::ParamSpec> specs,
                                    const tessaplate_model::Layout& layout) override {
        return inner_->attach(control, specs, layout);
    }

  private:
    std::unique_ptr<tessaplate_model::Binding> inner_;
    std::uint32_t param_;
};

// The filter cutoff knob. While Cutoff Tuned is on it moves in semitones over MIDI notes 12..60:
// 48 semitones per 200-pixel drag, one per wheel notch; otherwise it is a plain knob.
class CutoffKnob final : public tessaplate_model::Binding {
  public:
    CutoffKnob();

    void on_event(const tessaplate_model::ControlEvent& event, tessaplate_model::Edit& edit) override;
    tessaplate_model::WidgetState display(const tessaplate_model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {CUTOFF, TUNED}; }
    tessaplate_model::Status attach(const tessaplate_model::Control& control,
                                    std::span<const tessaplate_model::ParamSpec> specs,
                                    const tessaplate_model::Layout& layout) override {
        return knob_.attach(control, specs, layout);
    }

    static constexpr std::uint32_t CUTOFF = 186;
    static constexpr std::uint32_t TUNED = 192;

    // The knob position of a frequency over notes 12..60, and the note frequency of a position.
    static float position_of(float hz);
    static float frequency_at(float position);

  private:
    tessaplate_model::ParamKnob knob_;
    float tuned_drag_ = 0.0f;
    bool tuned_dragging_ = false;
};

// The 191 bindings in faceplate order.
struct Controls {
    std::vector<std::unique_ptr<tessaplate_model::Binding>> bindings;

    std::vector<std::unique_ptr<tessaplate_model::Binding>> into_array() && { return std::move(bindings); }
};

// Every faceplate control's binding; the graph, algorithm and curve bindings keep the cells.
Controls controls_for(ScaleCell scale, OperatorCell op_state);

}  // namespace zorta
