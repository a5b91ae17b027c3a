// Reads a rules file (CSV, JSON Lines or JSON, by its name) with the record
// files' own reader, one rule a row, checking it whole: a fault is raised as
// "FILE:LINE: FIELD: what is wrong", or as what is wrong with the file.
#pragma once

#include "Rules.h"

#include <cstddef>
#include <string>

namespace demo {

// A rules file larger than this is refused with its size, unread.
inline constexpr std::size_t MaxRulesBytes = 16 * 1024 * 1024;
// Rules of one file: a hundred are the size a tester writes by hand.
inline constexpr std::size_t MaxRules = 10000;
// An answer_body file, and the bodies of one rules file together.
inline constexpr std::size_t MaxBodyBytes = 16 * 1024 * 1024;
inline constexpr std::size_t MaxBodiesBytes = 64 * 1024 * 1024;
// answer_delay_ms: ten minutes, far beyond any client's time-out.
inline constexpr long MaxDelayMs = 600000;

// The rules of the file at `path`; an answer_body file is named relative to
// the rules file's folder. Raises RecordFileError or std::runtime_error.
Rules readRules(const std::string& path);

} // namespace demo
