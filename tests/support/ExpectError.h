// Checking the errors a call raises, with their exact texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// The error of kind E that `call` raises, or nothing when it raises none.
template <class E, class F>
std::optional<E> errorOf(F&& call)
{
    try {
        call();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

// Whether `call` raises an error of kind E whose message is exactly `text`:
// EXPECT_TRUE(raises<ConversionError>([&] { ... }, "text")).
template <class E, class F>
::testing::AssertionResult raises(F&& call, std::string_view text)
{
    const std::optional<E> error = errorOf<E>(call);
    if (!error)
        return ::testing::AssertionFailure() << "no error of the expected kind";
    if (std::string_view(error->what()) != text)
        return ::testing::AssertionFailure() << "the message is \"" << error->what() << "\", not \"" << text << "\"";
    return ::testing::AssertionSuccess();
}
