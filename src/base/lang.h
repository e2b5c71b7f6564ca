// SPDX-License-Identifier: MIT
// The user's language: every text of ours that a user reads goes through
// tr (or trn, trc, Message), with its English text as the message id, and
// comes back in the language chosen at start-up from the system's settings.
// The catalogs are po/<language>.po, compiled in (base/catalog.h); a text a
// catalog lacks stays English. The build log and the diagnostic log stay
// English: a text meant for both a log and a screen is a Message.
//
// Placeholders are named, in braces: tr("Another build is running in
// {folder}.", {{"folder", root}}); "{{" and "}}" stand for braces. The
// template po/recomp.pot marks such texts python-brace-format, so msgfmt
// checks that every translation has the same names. Texts looked up are
// views into the embedded catalogs: no copy, no allocation.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace recomp::base {

// One placeholder's value.
struct Arg {
  std::string_view name;
  std::string_view value;
};

// The text id in the user's language (the id itself in English, or when no
// catalog has it). The view stays valid for the life of the program when id does.
std::string_view tr(std::string_view id);
// The same with its placeholders filled in.
std::string tr(std::string_view id, std::initializer_list<Arg> args);
// A text that counts: the form for n of one (its singular id) and many (the
// English plural), placeholders filled in; the caller passes the count as
// one of args.
std::string trn(std::string_view one, std::string_view many, uint64_t n, std::initializer_list<Arg> args);
// A text looked up under a context: the same English word meaning two things
// ("." as the decimal mark).
std::string_view trc(std::string_view context, std::string_view id);
// Marks a text for the template where it is defined (a constant), to be
// looked up with tr where it is shown.
constexpr const char* textId(const char* id) { return id; }
// Fills the placeholders of text with args; a name that args lack stays.
std::string fillIn(std::string_view text, std::initializer_list<Arg> args);

// A text for a screen and a log at once: the English (logs) and the user's
// language (screens), placeholders filled in both.
class Message {
 public:
  explicit Message(std::string_view id, std::initializer_list<Arg> args = {});
  // With values that differ between the two (a size: "1.5 MB", "1,5 MB").
  Message(std::string_view id, std::initializer_list<Arg> english, std::initializer_list<Arg> shown);
  // A text that is not ours (a setup's own reason): the same in both.
  static Message verbatim(std::string text);
  // Both made elsewhere (an Error's text() and shown()).
  static Message both(std::string english, std::string shown);
  const std::string& english() const { return english_; }
  const std::string& shown() const { return shown_; }
  bool empty() const { return english_.empty(); }
  bool operator==(const Message&) const = default;

 private:
  Message() = default;
  std::string english_, shown_;
};

// --- which language ---

// The languages of the embedded catalogs, sorted ("de", "pt_BR", "zh_TW").
std::vector<std::string> catalogLanguages();
// The first language of wanted (as systems name them: "pt_BR.UTF-8",
// "de_DE@euro", "zh-Hant-TW", "ja-JP") that one of have serves, trying each
// whole (without codeset and modifier), then its language alone ("pt_BR",
// then "pt"), then another region of it (pt_PT gets pt_BR). Chinese goes by
// script: zh_TW, zh_HK, zh_MO and zh-Hant get zh_TW; zh_CN, zh_SG, zh-Hans
// and zh alone get zh_CN. "" (English) when English comes first (en, C,
// POSIX) or none is served.
std::string chooseLanguage(const std::vector<std::string>& wanted, const std::vector<std::string>& have);
// What the user asks for, in order: LANGUAGE (a colon-separated list) first
// on every system; then on Windows the user's preferred UI languages
// (GetUserPreferredUILanguages), elsewhere the first set of LC_ALL,
// LC_MESSAGES and LANG, as gettext reads them. lang_posix.cpp,
// lang_windows.cpp.
std::vector<std::string> wantedLanguages();
// The POSIX part of it, from a getter of variables (tested on every system).
std::vector<std::string> languagesFromEnvironment(std::string (*get)(const char* name));

// Makes lang the language of every later lookup: one of catalogLanguages(),
// or "" for English (an unknown one is English too). At start-up, before
// any task starts; tests switch between cases.
void useLanguage(std::string_view lang);
// The language in use: "" for English.
const std::string& language();

}  // namespace recomp::base
