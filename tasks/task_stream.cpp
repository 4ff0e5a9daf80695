#include "tasks/task_stream.h"

#include <utility>

#include "platform/cp1250.h"
#include "platform/exception.h"

namespace zelmora {

namespace {

// Bytes of a spooled list read back at a time.
constexpr size_t kReadPiece = 64 * 1024;

}  // namespace

// Depths: open[0] is the outermost element, open[1] a child of it (a task
// when named so), open[2] a child of that (a "param" of a task when named so).
void TTaskListReader::Builder::Open(std::string_view name) {
  if (open.size() == 1 && SameText(name, "task")) {
    ++count;
    // Read in the check too, so that it finds a text past its bound.
    task.emplace();
  } else if (open.size() == 2 && task && SameText(name, "param")) {
    in_param = true;
    param.clear();
  }
  open.emplace_back(name);
}

void TTaskListReader::Builder::Empty(std::string_view name) {
  if (open.size() == 1 && SameText(name, "task")) {
    ++count;
    if (collect) done.emplace_back();
  } else if (open.size() == 2 && task && SameText(name, "param")) {
    task->Params.clear();  // a later param replaces an earlier one
  }
}

void TTaskListReader::Builder::Close() {
  if (open.size() == 3 && in_param) EndParam();
  if (open.size() == 2 && task) EndTask();
  open.pop_back();
}

void TTaskListReader::Builder::Text(std::string_view raw) {
  std::string* text = nullptr;
  if (open.size() == 2)
    text = &task->CommandName;
  else if (open.size() == 3 && in_param)
    text = &param;
  if (!text) return;
  AppendTrimmedText(*text, UnescapeXMLText(raw));
  // One run is bounded by the reader; runs between child tags add up here.
  if (text->size() > kOutsideXMLBounds.MaxTextLength)
    throw Exception(XMLTextLengthError(kOutsideXMLBounds, open.back()));
}

void TTaskListReader::Builder::EndParam() {
  task->Params = std::move(param);
  param.clear();
  in_param = false;
}

void TTaskListReader::Builder::EndTask() {
  if (collect) done.push_back(std::move(*task));
  task.reset();
}

TTaskListReader::TTaskListReader(bool collect) { builder_.collect = collect; }

void TTaskListReader::Feed(std::string_view piece) { reader_.Feed(piece); }

void TTaskListReader::Finish() {
  // Elements still open at the end are taken as they stand.
  if (builder_.in_param) builder_.EndParam();
  if (builder_.task) builder_.EndTask();
}

bool TTaskListReader::Next(TTaskData& task) {
  if (builder_.done.empty()) return false;
  task = std::move(builder_.done.front());
  builder_.done.pop_front();
  return true;
}

TTaskListText::TTaskListText(size_t threshold, std::string folder)
    : spool_(threshold, std::move(folder)) {}

void TTaskListText::Write(const char* data, size_t size) {
  spool_.Append(std::string_view(data, size));
  if (error_) return;
  try {
    check_.Feed(std::string_view(data, size));
  } catch (const Exception& e) {
    error_ = e.Message();
  }
}

int32_t TTaskListText::Check() {
  if (error_) throw Exception(*error_);
  check_.Finish();
  return check_.Count();
}

TTaskSource::TTaskSource(std::unique_ptr<TTaskListText> text) : text_(std::move(text)) { Rewind(); }

void TTaskSource::Rewind() {
  reader_ = std::make_unique<TTaskListReader>(true);
  offset_ = 0;
  finished_ = false;
}

bool TTaskSource::Next(TTaskData& task) {
  std::string piece;
  while (!reader_->Next(task)) {
    if (finished_) return false;
    piece.resize(kReadPiece);
    size_t n = text_->Bytes().ReadAt(offset_, piece.data(), piece.size());
    if (n == 0) {
      reader_->Finish();
      finished_ = true;
      continue;
    }
    offset_ += n;
    reader_->Feed(std::string_view(piece.data(), n));
  }
  return true;
}

}  // namespace zelmora
