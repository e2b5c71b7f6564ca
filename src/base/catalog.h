// SPDX-License-Identifier: MIT
// A message catalog in gettext's binary form (.mo), as msgfmt writes it from
// a PO file: the English texts (message ids) with their translations, and
// the language's plural rule from the catalog's header. The program's own
// catalogs are compiled by msgfmt at build time and embedded (po/*.po;
// embeddedCatalogs), so the reader checks bounds but trusts nothing else to
// be hostile. lang.h picks a catalog and looks texts up in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace recomp::base {

// gettext's plural expression ("n != 1", "n%10==1 && n%100!=11 ? 0 : ..."):
// C's arithmetic, comparison, logical and conditional operators on the one
// variable n, in unsigned long arithmetic as gettext evaluates it.
// One node of a parsed plural rule: n, a number, or an operator ('?', '|'
// for ||, '&' for &&, '=' for ==, '!' for !=, '<', '>', 'l' for <=, 'g'
// for >=, '+', '-', '*', '/', '%', 'x' for a unary !) with its operands.
struct PluralRuleNode {
  char op;
  uint64_t value = 0;
  int a = -1, b = -1, c = -1;  // operands, as indexes of the rule's nodes
};

class PluralRule {
 public:
  // The Plural-Forms value of a catalog's header ("nplurals=2; plural=(n != 1);").
  // Without one, or with one that does not parse (error says why), the rule
  // is English's.
  static PluralRule parse(std::string_view pluralForms, Error* error = nullptr);
  // The form for n, below forms(); 0 where the rule gives a form beyond them.
  size_t form(uint64_t n) const;
  size_t forms() const { return nplurals_; }

 private:
  uint64_t eval(int i, uint64_t n) const;
  std::vector<PluralRuleNode> nodes_;
  int root_ = -1;
  size_t nplurals_ = 2;
};

class Catalog {
 public:
  // Reads a .mo file; data must outlive the catalog (the texts are views
  // into it). Either byte order; bounds and NUL ends checked.
  static Error read(std::string_view data, Catalog& out);

  // The translation of id; empty when the catalog has none (msgfmt leaves
  // an untranslated message out).
  std::string_view find(std::string_view id) const;
  // The translation of a text with a plural, by its singular, in the form n
  // needs; empty when none.
  std::string_view findPlural(std::string_view one, uint64_t n) const;
  // A text looked up under a context (msgctxt); empty when none.
  std::string_view findInContext(std::string_view context, std::string_view id) const;
  // Every message id, a plural's singular alone; the header ("") is not one.
  std::vector<std::string_view> ids() const;
  // A field of the header ("Plural-Forms", "Language"); empty when absent.
  std::string_view header(std::string_view field) const;
  const PluralRule& plural() const { return plural_; }

 private:
  // id ("context\4id" under a context) -> its text; a plural's singular ->
  // its forms, NUL-separated.
  std::unordered_map<std::string_view, std::string_view> texts_;
  std::unordered_map<std::string_view, std::string_view> plurals_;
  std::string_view header_;
  PluralRule plural_;
};

// A catalog compiled into the program: its language as the PO file is named
// ("de", "pt_BR", "zh_TW") and the .mo bytes msgfmt made of it.
struct EmbeddedCatalog {
  const char* language;
  const unsigned char* data;
  size_t size;
};
// Defined by the build (po/*.po, compiled by msgfmt and embedded): sorted by language.
std::span<const EmbeddedCatalog> embeddedCatalogs();

}  // namespace recomp::base
