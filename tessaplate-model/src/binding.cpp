/*
 * Holds the fallback answers of a binding, the checks that `attach` implementations share, and two
 * small bindings: one for controls that only display, one that puts its own text before another
 * binding's. The checks return failures that start with a verb and lack a subject, such as "is
 * bound to param 9 but", so they read on from a control's name.
 */
#include "tessaplate-model/binding.hpp"

#include <string>

namespace tessaplate_model {

namespace {

std::string fill(std::string_view text) {
    return std::string(text);
}

}  // namespace

std::optional<std::string> Binding::describe(const Model&) const {
    return std::nullopt;
}

std::optional<CursorKind> Binding::cursor() const {
    return std::nullopt;
}

Status Binding::attach(const Control&, std::span<const ParamSpec>, const Layout&) {
    return Status::success();
}

std::string_view kind_name(ControlKind kind) {
    return tessaplate_core::control_kind_name(kind);
}

// The pointer in the result leads into `specs`, so it is valid only as long as that storage; an
// index equal to the size is already refused.
Result<const ParamSpec*> spec_of(std::span<const ParamSpec> specs, std::uint32_t index) {
    if (index < specs.size())
        return &specs[index];
    return Failure{"is bound to param " + std::to_string(index) + " but the param table has only " +
                   std::to_string(specs.size()) + " entries"};
}

Status control_is(std::string_view binding_name, const Control& control, ControlKind expected,
                  std::uint16_t position, std::string_view group) {
    bool matches = control.kind == expected;
    // Radios and tabs must also match in position and group; for other kinds these two arguments
    // are ignored.
    if (matches && (expected == ControlKind::Radio || expected == ControlKind::Tab)) {
        matches = control.position == position && std::string_view(control.group) == group;
    }
    if (matches)
        return Status::success();
    const std::string kind = fill(kind_name(control.kind));
    return Failure{"is a " + kind + " but is bound with " + fill(binding_name) + ", which drives " +
                   fill(kind_name(expected)) + "s. Use the " + kind + "'s own binding"};
}

Status Unbound::attach(const Control& control, std::span<const ParamSpec>, const Layout&) {
    switch (control.kind) {
    case ControlKind::Scope:
    case ControlKind::Meter:
    case ControlKind::Canvas:
        return Status::success();
    default: {
        const std::string kind = fill(kind_name(control.kind));
        return Failure{
            "is a " + kind +
            " but is bound with Unbound, which binds only display controls (scope, meter, canvas). "
            "Use the " +
            kind + "'s own binding"};
    }
    }
}

Described::Described(DescribeFn describe, std::unique_ptr<Binding> inner)
    : describe_(std::move(describe)), inner_(std::move(inner)) {}

std::optional<std::string> Described::describe(const Model& model) const {
    // An empty optional from the function, or no function at all, falls through to `inner_`, which
    // must not be null; an empty string counts as an answer.
    if (describe_) {
        if (std::optional<std::string> text = describe_(model))
            return text;
    }
    return inner_->describe(model);
}

}  // namespace tessaplate_model
