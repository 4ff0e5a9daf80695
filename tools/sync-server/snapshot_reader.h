// Reads a client's snapshot while it arrives, into a compact tree, without
// holding its text or an element tree: the folders and files that reading
// the whole text with TzeXMLNode::ParseXML and taking the "directory" and
// "file" elements below the root would give (SnapshotToTree), in the same
// order, with the same names and times, and the same texts refused. An
// element's first "name" child gives its name (a name that could leave its
// folder drops the entry and all it holds), its first "datemodified" child
// its time (0 without one); elements of other names are skipped; elements
// still open at the end count as they stand. The text comes from a client:
// past kOutsideXMLBounds (nesting, tag names, one text) it is refused, so
// that the reader holds no more than the tree it builds. One object reads
// one snapshot on one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "tools/sync-server/compact_tree.h"

namespace zelmora {

class SnapshotReader {
 public:
  // Fills the tree's root, which must be empty.
  explicit SnapshotReader(CompactTree& tree) : tree_(tree) {}
  ~SnapshotReader();
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;

  // The next bytes of the text. Never raises for the text's content: the
  // first fault is kept for Finish, and the bytes after it are ignored.
  void Feed(std::string_view bytes);
  // The text is complete. Raises the XML reader's error ("Početak taga u
  // tagu", "Tag %s završava na tag %s", "Zatvarajući tag %s bez otvorenog
  // taga"), a bound's message (xml/xml_reader.h) or, for a well-formed
  // text, the first "'%s' is not a valid date and time" in document order.
  void Finish();

 private:
  enum class Role { Root, Folder, File, Name, Time, Other };
  struct Element {
    std::string name;  // for the end tag, which must match exactly
    Role role;
  };
  // An open "directory" or "file" element.
  struct Entry {
    bool name_seen = false;
    bool time_seen = false;
    std::string name;  // text of the first "name" child, as the parser trims it
    std::string time;
    CompactFolder contents;            // a folder's entries so far
    std::optional<std::string> error;  // the first one below it
  };

  void Tag(std::string_view tag);
  void Open(std::string_view name, bool empty_element);
  void Close();
  void Commit(Entry& entry, bool folder);
  void AppendText(std::string_view text);
  Role ChildRole(std::string_view name);
  CompactFolder& Parent() { return entries_.empty() ? tree_.Root() : entries_.back().contents; }
  std::optional<std::string>& ParentError() {
    return entries_.empty() ? root_error_ : entries_.back().error;
  }
  TDateTime ReadTime(const std::string& text);

  CompactTree& tree_;
  bool in_tag_ = false;
  std::string buffer_;  // the tag being read, or the text being kept
  std::vector<Element> open_;
  std::vector<Entry> entries_;
  std::optional<std::string> xml_error_;
  std::optional<std::string> root_error_;
  // Most entries of a snapshot share a few times.
  std::string last_time_text_;
  TDateTime last_time_ = 0;
  bool has_last_time_ = false;
};

}  // namespace zelmora
