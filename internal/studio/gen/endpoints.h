#pragma once
// Build settings of the generation services: their built-in addresses and
// the pages that the error texts point the user to.
#include <string_view>

namespace studio {

// Sand.AI's interface (no path; the clients add "/v1", "/v2", ...).
inline constexpr std::string_view kSandAPIBase = "https://api.sand.ai";
// OpenRouter's interface, its credits page and the maker's product page sent as HTTP-Referer.
inline constexpr std::string_view kOpenRouterAPIBase = "https://openrouter.ai/api/v1";
inline constexpr std::string_view kOpenRouterCreditsURL = "https://openrouter.ai/credits";
inline constexpr std::string_view kProductPageURL = "https://tolvane.app";
// Google's generative-language interface.
inline constexpr std::string_view kGoogleAPIBase = "https://generativelanguage.googleapis.com/v1beta";
// Google AI Studio's page where keys are made.
inline constexpr std::string_view kGoogleAPIKeyURL = "https://aistudio.google.com/apikey";

}  // namespace studio
