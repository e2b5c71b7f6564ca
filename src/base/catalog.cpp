// SPDX-License-Identifier: MIT
#include "base/catalog.h"

#include <cstring>

#include "base/text.h"

namespace recomp::base {

// --- the plural rule ---

namespace {

// Recursive descent over gettext's grammar (its plural.y), lowest
// precedence first: ?:, ||, &&, == !=, < > <= >=, + -, * / %, unary !.
class Parser {
 public:
  Parser(std::string_view s, std::vector<PluralRuleNode>& nodes) : s_(s), nodes_(nodes) {}
  int expression() {
    int c = orExpr();
    if (!eat('?')) return c;
    int a = expression();
    if (!eat(':')) return fail();
    int b = expression();
    return node('?', c, a, b);
  }
  bool atEnd() {
    skip();
    return ok_ && i_ == s_.size();
  }
  bool ok() const { return ok_; }

 private:
  int orExpr() {
    int a = andExpr();
    while (eat("||")) a = node('|', a, andExpr());
    return a;
  }
  int andExpr() {
    int a = equality();
    while (eat("&&")) a = node('&', a, equality());
    return a;
  }
  int equality() {
    int a = relation();
    for (;;) {
      if (eat("==")) a = node('=', a, relation());
      else if (eat("!=")) a = node('!', a, relation());
      else return a;
    }
  }
  int relation() {
    int a = sum();
    for (;;) {
      if (eat("<=")) a = node('l', a, sum());
      else if (eat(">=")) a = node('g', a, sum());
      else if (eat('<')) a = node('<', a, sum());
      else if (eat('>')) a = node('>', a, sum());
      else return a;
    }
  }
  int sum() {
    int a = product();
    for (;;) {
      if (eat('+')) a = node('+', a, product());
      else if (eat('-')) a = node('-', a, product());
      else return a;
    }
  }
  int product() {
    int a = unary();
    for (;;) {
      if (eat('*')) a = node('*', a, unary());
      else if (eat('/')) a = node('/', a, unary());
      else if (eat('%')) a = node('%', a, unary());
      else return a;
    }
  }
  int unary() {
    if (depth_ > 64) return fail();  // a rule is a line; this bounds the recursion
    skip();
    if (i_ < s_.size() && s_[i_] == '!' && (i_ + 1 >= s_.size() || s_[i_ + 1] != '=')) {
      i_++;
      depth_++;
      int a = unary();
      depth_--;
      return node('x', a);
    }
    if (eat('(')) {
      depth_++;
      int a = expression();
      depth_--;
      return eat(')') ? a : fail();
    }
    if (eat('n')) return node('n');
    if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      uint64_t v = 0;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') v = v * 10 + uint64_t(s_[i_++] - '0');
      int k = node('#');
      nodes_[size_t(k)].value = v;
      return k;
    }
    return fail();
  }
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) i_++;
  }
  bool eat(std::string_view tok) {
    skip();
    if (s_.substr(i_, tok.size()) != tok) return false;
    i_ += tok.size();
    return true;
  }
  bool eat(char c) { return eat(std::string_view(&c, 1)); }
  int node(char op, int a = -1, int b = -1, int c = -1) {
    if (!ok_) return 0;
    nodes_.push_back({op, 0, a, b, c});
    return int(nodes_.size() - 1);
  }
  int fail() {
    ok_ = false;
    return 0;
  }

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
  bool ok_ = true;
  std::vector<PluralRuleNode>& nodes_;
};

// The value after "name=" in "nplurals=2; plural=...;", up to its ";".
std::string_view field(std::string_view s, std::string_view name) {
  for (size_t at = s.find(name); at != std::string_view::npos; at = s.find(name, at + 1)) {
    if (at > 0 && s[at - 1] != ' ' && s[at - 1] != ';' && s[at - 1] != '\t') continue;
    size_t eq = at + name.size();
    while (eq < s.size() && s[eq] == ' ') eq++;
    if (eq >= s.size() || s[eq] != '=') continue;
    const size_t end = s.find(';', eq);
    return s.substr(eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1);
  }
  return {};
}

}  // namespace

PluralRule PluralRule::parse(std::string_view pluralForms, Error* error) {
  PluralRule r;
  auto bad = [&](const std::string& why) {
    if (error) *error = Error::of("Plural-Forms: " + why);
    return PluralRule();
  };
  const std::string n = trimSpace(field(pluralForms, "nplurals"));
  if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos || n == "0")
    return bad("no nplurals from 1 to 99");
  r.nplurals_ = size_t(std::stoul(n));
  const std::string_view expr = field(pluralForms, "plural");
  Parser p(expr, r.nodes_);
  r.root_ = p.expression();
  if (expr.empty() || !p.atEnd()) return bad("the plural expression does not parse");
  return r;
}

uint64_t PluralRule::eval(int i, uint64_t n) const {
  const PluralRuleNode& d = nodes_[size_t(i)];
  auto a = [&] { return eval(d.a, n); };
  auto b = [&] { return eval(d.b, n); };
  switch (d.op) {
    case 'n': return n;
    case '#': return d.value;
    case '?': return a() ? b() : eval(d.c, n);
    case '|': return a() || b();
    case '&': return a() && b();
    case '=': return a() == b();
    case '!': return a() != b();
    case '<': return a() < b();
    case '>': return a() > b();
    case 'l': return a() <= b();
    case 'g': return a() >= b();
    case '+': return a() + b();
    case '-': return a() - b();
    case '*': return a() * b();
    case '/': {
      const uint64_t d2 = b();
      return d2 ? a() / d2 : 0;
    }
    case '%': {
      const uint64_t d2 = b();
      return d2 ? a() % d2 : 0;
    }
    case 'x': return !a();
  }
  return 0;
}

size_t PluralRule::form(uint64_t n) const {
  if (root_ < 0) return n == 1 ? 0 : 1;
  const uint64_t f = eval(root_, n);
  return f < nplurals_ ? size_t(f) : 0;
}

// --- the catalog ---

Error Catalog::read(std::string_view data, Catalog& out) {
  out = Catalog();
  auto u32 = [&](size_t at, bool swap, uint32_t& v) {
    if (at > data.size() || data.size() - at < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
    v = swap ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    return true;
  };
  uint32_t magic = 0;
  if (!u32(0, false, magic)) return Error::of("not a message catalog: too short");
  bool swap = false;
  if (magic == 0xde120495) {
    swap = true;
  } else if (magic != 0x950412de) {
    return Error::of("not a message catalog: wrong magic number");
  }
  uint32_t revision = 0, count = 0, originals = 0, translations = 0;
  if (!u32(4, swap, revision) || !u32(8, swap, count) || !u32(12, swap, originals) || !u32(16, swap, translations))
    return Error::of("message catalog: truncated header");
  if (revision >> 16 > 1) return Error::of("message catalog: unknown revision");
  // A string: length and offset, NUL after its last byte.
  auto string = [&](uint32_t table, uint32_t i, std::string_view& s) {
    uint32_t len = 0, off = 0;
    const size_t at = size_t(table) + size_t(i) * 8;
    if (!u32(at, swap, len) || !u32(at + 4, swap, off)) return false;
    if (off > data.size() || data.size() - off <= len || data[off + len] != '\0') return false;
    s = data.substr(off, len);
    return true;
  };
  for (uint32_t i = 0; i < count; i++) {
    std::string_view id, text;
    if (!string(originals, i, id) || !string(translations, i, text))
      return Error::of(strf("message catalog: message %u lies outside the file", unsigned(i)));
    if (id.empty()) {
      out.header_ = text;
      continue;
    }
    const size_t nul = id.find('\0');
    if (nul == std::string_view::npos) {
      out.texts_.emplace(id, text);
    } else {
      out.plurals_.emplace(id.substr(0, nul), text);
    }
  }
  Error e;
  out.plural_ = PluralRule::parse(out.header("Plural-Forms"), &e);
  return e;
}

std::string_view Catalog::find(std::string_view id) const {
  auto it = texts_.find(id);
  return it == texts_.end() ? std::string_view() : it->second;
}

std::string_view Catalog::findPlural(std::string_view one, uint64_t n) const {
  auto it = plurals_.find(one);
  if (it == plurals_.end()) return {};
  std::string_view forms = it->second;
  for (size_t f = plural_.form(n); f > 0; f--) {
    const size_t nul = forms.find('\0');
    if (nul == std::string_view::npos) return {};
    forms.remove_prefix(nul + 1);
  }
  return forms.substr(0, forms.find('\0'));
}

std::string_view Catalog::findInContext(std::string_view context, std::string_view id) const {
  std::string key;
  key.reserve(context.size() + 1 + id.size());
  key.append(context).append(1, '\4').append(id);
  auto it = texts_.find(key);
  return it == texts_.end() ? std::string_view() : it->second;
}

std::vector<std::string_view> Catalog::ids() const {
  std::vector<std::string_view> out;
  for (const auto& [id, text] : texts_) out.push_back(id);
  for (const auto& [id, text] : plurals_) out.push_back(id);
  return out;
}

std::string_view Catalog::header(std::string_view name) const {
  for (size_t at = 0; at < header_.size();) {
    size_t end = header_.find('\n', at);
    if (end == std::string_view::npos) end = header_.size();
    const std::string_view line = header_.substr(at, end - at);
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':')
      return line.substr(name.size() + 1 + (line.size() > name.size() + 1 && line[name.size() + 1] == ' '));
    at = end + 1;
  }
  return {};
}

}  // namespace recomp::base
