#pragma once
// A borrowed, non-owning callable: a context pointer and a plain function pointer.
// Used for callbacks that cross into real-time code, where std::function could allocate.

#include <memory>
#include <type_traits>
#include <utility>

namespace tessaplate_bridge {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
  public:
    // The referenced callable must outlive every call through this reference.
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& f)
    noexcept  // NOLINT: implicit on purpose, callers pass lambdas
        : ctx_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* ctx, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(ctx))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(ctx_, std::forward<Args>(args)...); }

  private:
    void* ctx_;
    R (*call_)(void*, Args...);
};

}  // namespace tessaplate_bridge
