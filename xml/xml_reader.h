// The XML parser's rules (xml/xml_node.h) for a text fed in pieces of
// any size: the same tags, the same text, the same errors at the same byte,
// whatever the pieces are. What is built from them is the builder's
// business: the node tree (TzeXMLNode::ParseXML), or the tasks of a task
// list read one at a time without a tree (tasks/task_stream.h). The plain
// functions below live in xml_node.cpp, beside the writer's entity table.
// One reader, one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"

namespace zelmora {

// A text the parser refuses: the message as any Exception's, and the byte of
// the text at which the parser saw the fault (0-based, counted over every
// piece fed).
class EXMLParseError : public Exception {
 public:
  EXMLParseError(const std::string& message, size_t offset) : Exception(message), offset_(offset) {}
  size_t Offset() const { return offset_; }

 private:
  size_t offset_;
};

enum class TTagKind { StartTag, EndTag, EmptyElementTag };

// Ending slash first: "/a/" is an empty-element tag named "/a".
TTagKind TagKind(std::string_view tag_text);

// Replaces the five entities (ignoring letter case) by their bytes; anything
// else, including an ampersand that starts none of them, is copied.
std::string UnescapeXMLText(std::string_view text);

// Appends an unescaped piece to an element's text as SetText would store
// the whole (bytes 0..32 trimmed from both ends); `text` is trimmed already.
void AppendTrimmedText(std::string& text, std::string_view piece);

// What a reader of text from outside keeps at most: elements nested this
// deep, tag names this long, one element's text this long (bytes as
// received, entities not yet decoded).
struct TXMLBounds {
  size_t MaxDepth;
  size_t MaxNameLength;
  size_t MaxTextLength;
};
inline constexpr TXMLBounds kOutsideXMLBounds{64, 256, 64 * 1024};

// The messages of a text past its bounds.
std::string XMLDepthError(const TXMLBounds& bounds);
std::string XMLNameLengthError(const TXMLBounds& bounds);
std::string XMLTextLengthError(const TXMLBounds& bounds, std::string_view element);

// Builder, called as the text is read:
//   bool HasCurrent() const;                // an element is open
//   std::string_view CurrentName() const;   // the innermost open element's name
//   void Open(std::string_view name);       // a start tag, or an empty-element tag
//                                           // while none is open: becomes current
//   void Empty(std::string_view name);      // an empty-element tag inside the current one
//   void Close();                           // the current element's end tag
//   bool WantsText() const;                 // whether Text is wanted now
//   void Text(std::string_view raw);        // a run of text inside the current
//                                           // element, entities not yet decoded
// and, where the builder has it,
//   void TagAt(size_t offset);              // the next Open or Empty is the tag
//                                           // whose '<' is at this byte of the text
template <class Builder>
class TXMLReader {
 public:
  // With bounds, a text past them fails at the first byte past them, so that
  // the reader never holds more than they allow whatever it is fed.
  explicit TXMLReader(Builder& builder, std::optional<TXMLBounds> bounds = std::nullopt)
      : builder_(builder), bounds_(bounds) {}

  // Raises "Početak taga u tagu", "Tag %s završava na tag %s" or "Zatvarajući
  // tag %s bez otvorenog taga", and with bounds the messages above; after an
  // error the reader must not be fed again. At the end of the text nothing more happens: text after
  // the last tag and an unfinished tag are dropped, open elements stay as they are.
  void Feed(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '<') {
        if (in_tag_) throw EXMLParseError("Početak taga u tagu"_cp1250, fed_ + i);
        // Text with no open element is dropped.
        if (!buffer_.empty() && builder_.HasCurrent()) builder_.Text(buffer_);
        buffer_.clear();
        text_wanted_ = false;
        in_tag_ = true;
        tag_start_ = fed_ + i;
      } else if (c == '>' && in_tag_) {
        if (!buffer_.empty()) Tag(fed_ + i);
        buffer_.clear();
        in_tag_ = false;
        text_wanted_ = builder_.HasCurrent() && builder_.WantsText();
      } else {
        // This byte is text (a '>' outside a tag is too), and so is every
        // byte up to the next bracket: take the run at once. Text nobody
        // wants is not kept.
        size_t run_end = text.find_first_of("<>", i + 1);
        if (run_end == std::string_view::npos) run_end = text.size();
        if (in_tag_ || text_wanted_) {
          buffer_.append(text.data() + i, run_end - i);
          if (bounds_) CheckBuffer(fed_ + i);
        }
        i = run_end - 1;
      }
    }
    fed_ += text.size();
  }

 private:
  // A tag's text holds its name and at most one slash more.
  void CheckBuffer(size_t offset) const {
    if (in_tag_ && buffer_.size() > bounds_->MaxNameLength + 1)
      throw EXMLParseError(XMLNameLengthError(*bounds_), offset);
    if (!in_tag_ && buffer_.size() > bounds_->MaxTextLength)
      throw EXMLParseError(XMLTextLengthError(*bounds_, builder_.CurrentName()), offset);
  }

  void Deeper(std::string_view name, size_t offset) {
    if (!bounds_) return;
    if (name.size() > bounds_->MaxNameLength)
      throw EXMLParseError(XMLNameLengthError(*bounds_), offset);
    if (depth_ >= bounds_->MaxDepth) throw EXMLParseError(XMLDepthError(*bounds_), offset);
  }

  void Tag(size_t offset) {
    if constexpr (requires(Builder & b) { b.TagAt(size_t{}); }) {
      if (TagKind(buffer_) != TTagKind::EndTag) builder_.TagAt(tag_start_);
    }
    switch (TagKind(buffer_)) {
      case TTagKind::EmptyElementTag: {
        std::string_view name(buffer_.data(), buffer_.size() - 1);
        Deeper(name, offset);
        if (builder_.HasCurrent()) {
          builder_.Empty(name);
        } else {
          builder_.Open(name);
          ++depth_;
        }
        break;
      }
      case TTagKind::EndTag:
        if (!builder_.HasCurrent())
          throw EXMLParseError(Format("Zatvarajući tag %s bez otvorenog taga"_cp1250, {buffer_}),
                               offset);
        if (std::string_view(buffer_).substr(1) != builder_.CurrentName())
          throw EXMLParseError(
              Format("Tag %s završava na tag %s"_cp1250, {builder_.CurrentName(), buffer_}),
              offset);
        builder_.Close();
        --depth_;
        break;
      case TTagKind::StartTag:
        Deeper(buffer_, offset);
        builder_.Open(buffer_);
        ++depth_;
        break;
    }
  }

  Builder& builder_;
  const std::optional<TXMLBounds> bounds_;
  size_t depth_ = 0;    // elements open
  std::string buffer_;  // the text of the tag, or the text run, being read
  bool in_tag_ = false;
  bool text_wanted_ = false;  // whether the text after the last tag is kept
  size_t fed_ = 0;            // bytes of the pieces before the current one
  size_t tag_start_ = 0;      // where the tag being read began
};

}  // namespace zelmora
