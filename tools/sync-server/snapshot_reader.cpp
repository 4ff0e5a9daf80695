#include "tools/sync-server/snapshot_reader.h"

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "snapshot/entry_time.h"
#include "tools/sync-server/project_store.h"
#include "xml/xml_node.h"
#include "xml/xml_reader.h"

namespace zelmora {

namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

SnapshotReader::~SnapshotReader() {
  for (Entry& entry : entries_) DropContents(entry.contents);
}

void SnapshotReader::Feed(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size() && !xml_error_;) {
    const char c = bytes[i];
    if (c == '<') {
      if (in_tag_) {
        xml_error_ = "Početak taga u tagu"_cp1250;
        return;
      }
      if (!buffer_.empty()) {
        AppendText(UnescapeXMLText(buffer_));
        buffer_.clear();
      }
      in_tag_ = true;
      ++i;
    } else if (c == '>' && in_tag_) {
      if (!buffer_.empty()) {
        Tag(buffer_);
        buffer_.clear();
      }
      in_tag_ = false;
      ++i;
    } else {
      // A run of text or tag up to the next bracket (a '>' outside a tag is
      // text). Text is kept only where it names an entry or gives its time.
      size_t end = bytes.find_first_of("<>", i + 1);
      if (end == std::string_view::npos) end = bytes.size();
      Role role = open_.empty() ? Role::Other : open_.back().role;
      if (in_tag_ || role == Role::Name || role == Role::Time) {
        buffer_.append(bytes.substr(i, end - i));
        // A tag's text holds its name and at most one slash more.
        if (in_tag_ && buffer_.size() > kOutsideXMLBounds.MaxNameLength + 1)
          xml_error_ = XMLNameLengthError(kOutsideXMLBounds);
        else if (!in_tag_ && buffer_.size() > kOutsideXMLBounds.MaxTextLength)
          xml_error_ = XMLTextLengthError(kOutsideXMLBounds, open_.back().name);
      }
      i = end;
    }
  }
}

void SnapshotReader::Finish() {
  if (xml_error_) throw Exception(*xml_error_);
  // Elements still open stand in the tree as far as they came; text after
  // the last tag and an unfinished tag count for nothing.
  buffer_.clear();
  while (!open_.empty()) Close();
  if (root_error_) throw Exception(*root_error_);
  tree_.Root().folders.shrink_to_fit();
  tree_.Root().files.shrink_to_fit();
}

void SnapshotReader::Tag(std::string_view tag) {
  switch (TagKind(tag)) {
    case TTagKind::EmptyElementTag:
      return Open(tag.substr(0, tag.size() - 1), true);
    case TTagKind::StartTag:
      return Open(tag, false);
    case TTagKind::EndTag:
      if (open_.empty()) {
        xml_error_ = Format("Zatvarajući tag %s bez otvorenog taga"_cp1250, {tag});
      } else if (tag.substr(1) != open_.back().name) {
        xml_error_ = Format("Tag %s završava na tag %s"_cp1250, {open_.back().name, tag});
      } else {
        Close();
      }
      return;
  }
}

void SnapshotReader::Open(std::string_view name, bool empty_element) {
  if (name.size() > kOutsideXMLBounds.MaxNameLength) {
    xml_error_ = XMLNameLengthError(kOutsideXMLBounds);
    return;
  }
  if (open_.size() >= kOutsideXMLBounds.MaxDepth) {
    xml_error_ = XMLDepthError(kOutsideXMLBounds);
    return;
  }
  // Outside every element any tag, an empty-element one too, opens the
  // outermost element again.
  if (open_.empty()) {
    open_.push_back({std::string(name), Role::Root});
    return;
  }
  Role role = ChildRole(name);
  switch (role) {
    case Role::Folder:
    case Role::File:
      // An empty "directory" or "file" element has no name: no entry.
      if (empty_element) return;
      entries_.emplace_back();
      break;
    case Role::Name:
      entries_.back().name_seen = true;
      break;
    case Role::Time:
      entries_.back().time_seen = true;
      break;
    default:
      break;
  }
  if (!empty_element) open_.push_back({std::string(name), role});
}

SnapshotReader::Role SnapshotReader::ChildRole(std::string_view name) {
  Role parent = open_.back().role;
  if (parent == Role::Root || parent == Role::Folder) {
    if (SameText(name, "directory")) return Role::Folder;
    if (SameText(name, "file")) return Role::File;
  }
  if (parent == Role::Folder || parent == Role::File) {
    Entry& entry = entries_.back();
    if (!entry.name_seen && SameText(name, "name")) return Role::Name;
    if (!entry.time_seen && SameText(name, "datemodified")) return Role::Time;
  }
  return Role::Other;
}

void SnapshotReader::AppendText(std::string_view piece) {
  if (open_.empty()) return;
  Role role = open_.back().role;
  if (role != Role::Name && role != Role::Time) return;
  std::string& text = role == Role::Name ? entries_.back().name : entries_.back().time;
  // As the element tree stores text: trimmed at the end after every piece,
  // at the start only while nothing is stored.
  if (text.empty()) {
    while (!piece.empty() && IsTrimmed(piece.front())) piece.remove_prefix(1);
  }
  text.append(piece);
  size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  text.resize(end);
  // Pieces between child tags add up.
  if (text.size() > kOutsideXMLBounds.MaxTextLength)
    xml_error_ = XMLTextLengthError(kOutsideXMLBounds, open_.back().name);
}

void SnapshotReader::Close() {
  Role role = open_.back().role;
  open_.pop_back();
  if (role != Role::Folder && role != Role::File) return;
  Entry entry = std::move(entries_.back());
  entries_.pop_back();
  if (entry.name_seen && IsPlainName(entry.name)) {
    Commit(entry, role == Role::Folder);
  } else {
    DropContents(entry.contents);  // with everything below it, its faults too
  }
}

void SnapshotReader::Commit(Entry& entry, bool folder) {
  std::optional<std::string> error;
  TDateTime time = 0;
  if (entry.time_seen) {
    try {
      time = ReadTime(entry.time);
    } catch (const Exception& e) {
      error = e.Message();
    }
  }
  // An entry's own time is read before anything below it.
  if (!error) error = std::move(entry.error);
  if (error) {
    std::optional<std::string>& parent_error = ParentError();
    if (!parent_error) parent_error = std::move(error);
    DropContents(entry.contents);
    return;
  }
  if (folder) {
    CompactFolder& contents = entry.contents;
    contents.folders.shrink_to_fit();
    contents.files.shrink_to_fit();
    tree_.Name(contents, entry.name);
    contents.time = time;
    Parent().folders.push_back(std::move(contents));
  } else {
    CompactFile& file = Parent().files.emplace_back();
    tree_.Name(file, entry.name);
    file.time = time;
  }
}

TDateTime SnapshotReader::ReadTime(const std::string& text) {
  if (!has_last_time_ || text != last_time_text_) {
    last_time_ = TextToDateTime(text);
    last_time_text_ = text;
    has_last_time_ = true;
  }
  return last_time_;
}

}  // namespace zelmora
