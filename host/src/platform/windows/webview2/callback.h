// A WebView2 handler object around a function: every handler interface has
// one method, Invoke, with two arguments.
#pragma once

#include <functional>
#include <utility>

#include "platform/windows/webview2/com_object.h"
#include "support/fatal.h"

namespace vorn::webview2 {

template <class M>
struct InvokeArgs;
template <class C, class A, class B>
struct InvokeArgs<HRESULT (C::*)(A, B)> {
  using First = A;
  using Second = B;
};

template <class I, const IID& Id>
class Callback final : public ComObject<Callback<I, Id>, Implements<I, Id>> {
  using Args = InvokeArgs<decltype(&I::Invoke)>;

 public:
  using Fn = std::function<HRESULT(typename Args::First, typename Args::Second)>;
  explicit Callback(Fn f) : f_(std::move(f)) {}
  // The web view calls this from its own code: nothing may be thrown back.
  HRESULT STDMETHODCALLTYPE Invoke(typename Args::First a, typename Args::Second b) override {
    return guard_callback([&] { return f_(a, b); });
  }

 private:
  Fn f_;
};

// A new handler of interface I (identifier Id) that runs f; the caller owns
// the one reference.
template <class I, const IID& Id, class F>
ComPtr<I> callback(F f) {
  return ComPtr<I>(new Callback<I, Id>(typename Callback<I, Id>::Fn(std::move(f))));
}

}  // namespace vorn::webview2
