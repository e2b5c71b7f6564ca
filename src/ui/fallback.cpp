// SPDX-License-Identifier: MIT
#include "ui/fallback.h"

#include "base/log.h"
#include "base/text.h"
#include "ui/scripts.h"

namespace recomp::ui {

using namespace base;

Fallbacks::Fallbacks(std::unique_ptr<FontFinder> finder) : finder_(std::move(finder)) {}

const Fallbacks::File& Fallbacks::load(const FontFile& f) {
  for (const auto& file : files_) {
    if (file->name.sameFile(f)) return *file;
  }
  auto file = std::make_unique<File>();
  file->name = f;
  Error e = finder_->open(f.path, file->bytes);
  if (!e) e = parseFont(file->bytes->data, file->bytes->size, f.path.c_str(), file->src, f.index);
  noteIgnored(strf("the font %s (%d)", f.path.c_str(), f.index), e);
  file->ok = !e;
  files_.push_back(std::move(file));
  return *files_.back();
}

void Fallbacks::tell(char32_t cp) {
  const Script& s = scriptOf(cp);
  if (told_.insert(s.name).second) note(strf("no font for U+%04X (%s)", unsigned(cp), s.name));
}

bool Fallbacks::bolder(const FontSource* f, FontKind kind) const {
  return bolder_.count(reinterpret_cast<uintptr_t>(f) * kFontKinds + uint64_t(kind)) > 0;
}

const FontSource* Fallbacks::font(char32_t cp, FontKind kind) {
  const uint64_t key = uint64_t(cp) * kFontKinds + uint64_t(kind);
  auto it = byChar_.find(key);
  if (it != byChar_.end()) return it->second;
  const FontSource* found = nullptr;
  for (const FontSource* f : chosen_[size_t(kind)]) {
    if (stbtt_FindGlyphIndex(&f->info, int(cp)) != 0) {
      found = f;
      break;
    }
  }
  if (!found && finder_) {
    searches_++;
    for (const FontFile& name : finder_->find(cp, kind)) {
      const File& f = load(name);
      if (f.ok && stbtt_FindGlyphIndex(&f.src.info, int(cp)) != 0) {
        found = &f.src;
        chosen_[size_t(kind)].push_back(found);
        if (name.bolder) bolder_.insert(reinterpret_cast<uintptr_t>(found) * kFontKinds + uint64_t(kind));
        break;
      }
    }
  }
  if (!found) tell(cp);
  byChar_.emplace(key, found);
  return found;
}

}  // namespace recomp::ui
