#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "hub/api/context.hpp"
#include "hub/api/json_body.hpp"
#include "hub/api/own_writer.hpp"
#include "hub/api/query.hpp"

namespace kelpo::hub {

// A handler's query record, read like a body: after the session, before the permission.
template <class T>
struct Query {
  T value;
  const T* operator->() const { return &value; }
  const T& operator*() const { return value; }
};

namespace detail {

template <class T>
struct BodyParam;
template <class R, class B>
struct BodyParam<R (*)(Context&, B)> {
  using type = std::decay_t<B>;
};
template <class C, class R, class B>
struct BodyParam<R (C::*)(Context&, B) const> {
  using type = std::decay_t<B>;
};
template <class R, class B>
struct BodyParam<R (*)(Context&, B, OwnWriter)> {
  using type = std::decay_t<B>;
};
template <class C, class R, class B>
struct BodyParam<R (C::*)(Context&, B, OwnWriter) const> {
  using type = std::decay_t<B>;
};

template <class Fn>
struct BodyOf : BodyParam<Fn> {};
template <class Fn>
requires requires { &Fn::operator(); }
struct BodyOf<Fn> : BodyParam<decltype(&Fn::operator())> {};

template <class T>
struct IsQuery : std::false_type {};
template <class T>
struct IsQuery<Query<T>> : std::true_type {};

}  // namespace detail

// A route's handler: `Result fn(Context&)`, or `Result fn(Context&, Body)` where Body is a JSON
// request record (or `Query<Record>` for a query record); a route that declares a writer of its
// own takes an `OwnWriter` last (`Result fn(Context&, OwnWriter)`, `Result fn(Context&, Body,
// OwnWriter)`), and only it. The frame runs, in order: the body reader, the route's permission
// check, then `fn`. Handlers run on the handler pool and may block; one that throws is answered
// 500 by the router.
class Handler {
 public:
  Handler() = default;

  template <class Fn>
  requires(!std::same_as<std::decay_t<Fn>, Handler>)
      Handler(Fn fn)  // NOLINT(google-explicit-constructor)
      : run_(wrap(std::move(fn))), takes_own_writer_(takes_writer<Fn>()) {}

  Result operator()(Context& ctx) const { return run_(ctx); }
  explicit operator bool() const { return static_cast<bool>(run_); }
  // Whether `fn` takes the route's own writer: the route table holds it to the route's
  // declaration.
  bool takes_own_writer() const { return takes_own_writer_; }

 private:
  template <class Fn>
  static constexpr bool takes_writer() {
    if constexpr (std::is_invocable_v<Fn&, Context&>) {
      return false;
    } else if constexpr (std::is_invocable_v<Fn&, Context&, OwnWriter>) {
      return true;
    } else {
      using Body = typename detail::BodyOf<std::decay_t<Fn>>::type;
      return std::is_invocable_v<Fn&, Context&, Body, OwnWriter>;
    }
  }

  static OwnWriter own_writer(Context& ctx) {
    return OwnWriter(ctx.writer_of_its_own(), *ctx.request().unit);
  }

  template <class Fn>
  static std::function<Result(Context&)> wrap(Fn fn) {
    if constexpr (std::is_invocable_v<Fn&, Context&>) {
      return [fn = std::move(fn)](Context& ctx) -> Result {
        KELPO_TRY(ctx.admit());
        Result result = fn(ctx);
        ctx.check_approval_spent(result);
        return result;
      };
    } else if constexpr (std::is_invocable_v<Fn&, Context&, OwnWriter>) {
      return [fn = std::move(fn)](Context& ctx) -> Result {
        KELPO_TRY(ctx.admit());
        Result result = fn(ctx, own_writer(ctx));
        ctx.check_approval_spent(result);
        return result;
      };
    } else {
      using Body = typename detail::BodyOf<std::decay_t<Fn>>::type;
      return [fn = std::move(fn)](Context& ctx) -> Result {
        Body body;
        if constexpr (detail::IsQuery<Body>::value) {
          auto read = read_query<decltype(body.value)>(ctx.request());
          // An unreadable query has the HTTP layer's own plain-text answer, not the error body.
          if (!read) return std::move(read.error());
          body.value = std::move(*read);
        } else {
          KELPO_TRY_ASSIGN(body, read_json_body<Body>(ctx.request()));
        }
        KELPO_TRY(ctx.admit());
        Result result = [&] {
          if constexpr (std::is_invocable_v<Fn&, Context&, Body, OwnWriter>) {
            return fn(ctx, std::move(body), own_writer(ctx));
          } else {
            return fn(ctx, std::move(body));
          }
        }();
        ctx.check_approval_spent(result);
        return result;
      };
    }
  }

  std::function<Result(Context&)> run_;
  bool takes_own_writer_ = false;
};

}  // namespace kelpo::hub
