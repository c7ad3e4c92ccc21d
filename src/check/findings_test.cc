/*
 * Pins down what users and other programs see of the check findings: the kind codes, the texts
 * that allow a warning, and the diagnostics built from warnings. The tests share no state and
 * compare against literal expected text, so a changed word, field order or column shows up as a
 * failure. The last test runs a table of warnings through to_diagnostic and squeezes the
 * suggestion of each result into one short string to compare.
 */
#include "check/findings.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace check {
namespace {

// Expands the index sequence into one kKind per alternative of the variant, so a warning type
// added to CheckWarning joins the test without a change here and fails it until its code is
// listed.
template <std::size_t... I>
std::vector<std::string_view> warning_codes(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, CheckWarning>::kKind...};
}

// Programs read the kind codes of the JSON report: they stay as they are.
TEST(Findings, EveryKindKeepsItsOwnCode) {
  // Kept as a vector because a set would silently merge two types that share a code.
  const std::vector<std::string_view> warnings =
      warning_codes(std::make_index_sequence<std::variant_size_v<CheckWarning>>());
  const std::set<std::string_view> expected_warnings = {
      "unreadable-entry",     "saved-state-missing", "saved-state-matched",  "saved-value-too-high",
      "event-without-dialog", "duplicate-event",     "dialog-without-event", "text-before-header",
      "never-callable",       "unwritten-value",     "only-backwards",       "stuck-state",
      "unintended-ending",    "soft-lock",           "unreached-ending",     "undeclared-aspect",
      "unused-aspect",        "unused-default",      "unknown-config-key",   "unknown-config-value",
      "revert-bypass",        "unknown-bypass",      "unmatched-story-file", "prose-speaker",
      "prose-parameter",      "unread-value",        "file-event",           "unknown-allowance"};
  EXPECT_EQ(expected_warnings, std::set<std::string_view>(warnings.begin(), warnings.end()));
  // If two types had the same code, the sets could still be equal, but the vector would hold one
  // entry more than the expected set.
  EXPECT_EQ(expected_warnings.size(), warnings.size());  // no code twice

  // The error kinds form an enum, which can't be walked like the variant: a new kind has to be
  // added by hand both to this loop and to the names below. Two kinds with one code would leave
  // the set one name short.
  std::set<std::string_view> errors;
  for (const ErrorKind kind :
       {ErrorKind::Config, ErrorKind::Definitions, ErrorKind::AspectFile, ErrorKind::Story,
        ErrorKind::NoSavedState, ErrorKind::SavedState, ErrorKind::SavedStateSize,
        ErrorKind::OutputFailed, ErrorKind::Ending, ErrorKind::GraphAspect}) {
    errors.insert(kind_name(kind));
  }
  EXPECT_EQ((std::set<std::string_view>{"config", "definitions", "aspect-file", "story",
                                        "no-saved-state", "saved-state", "saved-state-size",
                                        "output-failed", "ending", "graph-aspect"}),
            errors);
}

// Only the warnings that may be meant can be allowed, each by its kind and the name it concerns.
TEST(Findings, WarningsThatMayBeMeantCanBeAllowed) {
  // Compared as a vector, so the order of the kinds is fixed too.
  EXPECT_EQ(
      (std::vector<std::string>{"prose-speaker", "prose-parameter", "unread-value", "file-event"}),
      allowable_kinds());
  // The form is the kind, a space, the aspect, then a colon and the value; the location plays no
  // part.
  EXPECT_EQ("unread-value door: opne",
            allowance_of(UnreadValue{.where = Location{}, .aspect = "door", .value = "opne"}));
  EXPECT_EQ("", allowance_of(NeverCallable{.where = Location{}, .event = "Read"}));
}

TEST(Findings, AWarningBecomesADiagnosticOfTheSeverityAsked) {
  // The consequence has a line but no column, which the text shows as "w.vrd:1:" and the JSON as a
  // null column.
  const CheckWarning warning = UnwrittenValue{
      .where = Location{"w.vrd", 2, 5},
      .aspect = "lamp",
      .value = "lti",
      .events = 2,
      .suggestions = {"lit"},
      .consequences = {NeverCallable{.where = Location{"w.vrd", 1}, .event = "Read"}}};
  const diagnostics::Diagnostic shown = to_diagnostic(warning, diagnostics::Severity::Error);
  // The notes come in a fixed order: how many events are concerned, the suggestion, then the
  // consequences. The first two repeat the warning's own place, while a consequence has its own.
  EXPECT_EQ(
      "w.vrd:2:5: error: Value \"lti\" of aspect \"lamp\" is required but is not the default and "
      "no event writes it: nothing that requires it can happen\n"
      "w.vrd:2:5: note: 2 events require it; this is the first\n"
      "w.vrd:2:5: note: did you mean \"lit\"?\n"
      "w.vrd:1: note: so event \"Read\" can never be called\n",
      diagnostics::text(shown));
  // The dump is compared as text, so the order of the keys counts: the shared lists come first,
  // then the warning's own fields.
  EXPECT_EQ(R"({"did_you_mean":["lit"],"never_callable":[{"file":"w.vrd","line":1,"column":null,)"
            R"("event":"Read"}],"aspect":"lamp","value":"lti","events":2})",
            shown.fields.dump());
}

TEST(Findings, ADidYouMeanFindingTellsWhereItsNameStandsAndWhatItMayMean) {
  // The end column is exclusive and counts characters, not bytes: "lti" at column 7 gives 7-10,
  // and "été" at column 1 gives 1-4 although it takes more than three bytes in UTF-8. An empty
  // value gives a span of no width, 5-5. With the section "Path:", only "stroy" is spanned, 3-8,
  // and "Check:store" is dropped because it belongs under another header. For an allowance only
  // the kind is spanned: the 12 characters of "unread-valeu" give 7-19.
  const struct {
    CheckWarning warning;
    std::string suggestion;  // "LINE:COLUMN-END NAME..." or ""
  } cases[] = {
      {UnreadValue{.where = Location{"w.vrd", 2, 7},
                   .aspect = "lamp",
                   .value = "lti",
                   .suggestions = {"lit", "lid"}},
       "2:7-10 lit lid"},
      {UndeclaredAspect{.where = Location{"w.vrd", 3, 1}, .aspect = "été", .suggestions = {"ete"}},
       "3:1-4 ete"},
      {UnwrittenValue{
           .where = Location{"w.vrd", 4, 5}, .aspect = "a", .value = "", .suggestions = {"x"}},
       "4:5-5 x"},
      // Without a column, or without a name it may mean, there is nothing to put in its place.
      {UnwrittenValue{
           .where = Location{"w.vrd", 4}, .aspect = "a", .value = "y", .suggestions = {"x"}},
       ""},
      {UnreadValue{.where = Location{"w.vrd", 2, 7}, .aspect = "lamp", .value = "lti"}, ""},
      {UnknownBypass{.where = Location{"orvel", 2}, .event = "Opn", .suggestions = {"Open"}}, ""},
      {UnknownBypass{
           .where = Location{"orvel", 2}, .event = "Opn", .suggestions = {"Open"}, .column = 8},
       "2:8-11 Open"},
      // A key is written without the names of its headers: only what can stand there is offered.
      {UnknownConfigKey{.where = Location{"orvel", 3},
                        .key = "Path:stroy",
                        .suggestions = {"Path:story", "Check:store"},
                        .column = 3,
                        .section = "Path:"},
       "3:3-8 story"},
      {UnknownConfigKey{.where = Location{"orvel", 3},
                        .key = "Path:stroy",
                        .suggestions = {"Path:story"},
                        .column = 1},
       "3:1-11 Path:story"},
      {UnusedDefault{.where = Location{"aspects", 1},
                     .aspect = "lamp",
                     .value = "of",
                     .suggestions = {"off"},
                     .column = 7},
       "1:7-9 off"},
      {UnknownAllowance{.where = Location{"orvel", 5},
                        .allowance = "unread-valeu a: b",
                        .suggestions = {"unread-value"},
                        .column = 7},
       "5:7-19 unread-value"},
  };
  for (const auto& test : cases) {
    const diagnostics::Diagnostic shown =
        to_diagnostic(test.warning, diagnostics::Severity::Warning);
    std::string found;
    // The place is read only when there are names, so a finding with nothing to offer leaves the
    // string empty.
    if (!shown.suggestion.names.empty()) {
      const Location& at = shown.suggestion.where;
      found = std::to_string(at.line) + ":" + std::to_string(at.column) + "-" +
              std::to_string(at.end_column);
      for (const std::string& name : shown.suggestion.names) found += " " + name;
    }
    // The message tells which row of the table failed.
    EXPECT_EQ(test.suggestion, found) << shown.message;
  }
}

}  // namespace
}  // namespace check
