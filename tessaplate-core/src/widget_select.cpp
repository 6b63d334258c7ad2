/*
 * Maps a control's kind to the widget that paints it. A control with a skin gets a sprite widget
 * fed from the shared SkinCache where its kind has one; the other cases end in default_widget,
 * which picks a vector widget, a display with data of its own, or Blank. The caller owns the
 * result.
 */
#include "tessaplate-core/widget_select.hpp"

#include "tessaplate-core/meter.hpp"
#include "tessaplate-core/scope.hpp"
#include "tessaplate-core/sprite_widgets.hpp"
#include "tessaplate-core/vector_widgets.hpp"

namespace tessaplate_core {

std::unique_ptr<Widget> widget_for(const Control& control, SkinCache& skins) {
    if (control.skin) {
        const Skin& skin = *control.skin;
        switch (control.kind) {
        case ControlKind::Knob:
            return std::make_unique<SpriteKnob>(skins.get(skin), skin.sweep, skin.period);
        case ControlKind::Fader:
            return std::make_unique<SpriteFader>(skins.get(skin), SelectorPalette{}, false);
        case ControlKind::Selector:
            // Differs from the fader by the flag, which matters for a one-frame skin: the slot is
            // then drawn with step ticks.
            return std::make_unique<SpriteFader>(skins.get(skin), SelectorPalette{}, true);
        case ControlKind::Toggle:
        case ControlKind::Button:
        case ControlKind::Radio:
            return std::make_unique<SpriteSwitch>(skins.get(skin));
        case ControlKind::Tab:
            return std::make_unique<SpriteTab>(skins.get(skin));
        default:
            break;  // fields, push areas, displays and canvases draw no sprite art
        }
    }
    return default_widget(control.kind);
}

std::unique_ptr<Widget> default_widget(ControlKind kind) {
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // without a case.
    switch (kind) {
    case ControlKind::Knob:
        return std::make_unique<Knob>();
    case ControlKind::Fader:
        return std::make_unique<Fader>();
    case ControlKind::Selector:
        return std::make_unique<Selector>();
    case ControlKind::Toggle:
        return std::make_unique<Bat>();
    case ControlKind::Button:
    case ControlKind::Radio:
        return std::make_unique<Lamp>();
    case ControlKind::Dropdown:
    case ControlKind::Preset:
        return std::make_unique<Field>();
    case ControlKind::Action:
        return std::make_unique<Push>();
    case ControlKind::Scope:
        // A new empty vector per call keeps two scopes made here from sharing samples.
        return std::make_unique<Scope>(
            ScopeLook{std::nullopt, {226 / 255.0f, 38 / 255.0f, 46 / 255.0f, 1.0f}, 1.0f, 1.0f},
            std::make_shared<std::vector<float>>());
    case ControlKind::Meter:
        return std::make_unique<Meter>(std::make_shared<MeterLevels>(), standard_meter_style());
    case ControlKind::Canvas:
        return std::make_unique<Blank>();
    case ControlKind::Tab:
        return std::make_unique<Tab>();
    }
    return std::make_unique<Blank>();  // a kind from outside the table
}

}  // namespace tessaplate_core
