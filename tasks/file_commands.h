// The five file commands the server's task lists use to bring a project
// folder in step: create and delete a folder, create, delete and replace a
// file. Each is a stateless TzeCommand; RegisterFileCommands() registers them
// under the server's names at program start, before any run. They run on the
// synchronisation run's thread and fetch contents over ActiveTCPClient (a
// source "Indy <project>") or from a local folder (any other source).
//
// Relative paths come from the server: they must begin with a backslash and
// may hold no "." or ".." component, and every target is reached below one
// descriptor of the root, so that no step of it, links included, leaves the
// root (tasks/target_path.h); anything else fails with "Nedozvoljena
// putanja '%s'" before anything is fetched or touched. Files are written to
// a temporary file in the target's folder and renamed over it, so a failure
// never leaves a truncated file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/command.h"

namespace zelmora {

class TzeOutputStream;

// The five work below the root folder and with the batch of file times they
// are lent by the task list (tasks/command_context.h).
class TzeFileCommand : public TzeCommand {
 public:
  using TzeCommand::Execute;
  // Outside a list: below the root folder opened now; a file written gets
  // its time before this returns, once its contents are on disk.
  void Execute(const std::string& RootPath, const std::string& Source,
               const std::string& Params) const final;
  void Execute(const TzeCommandContext& context, const std::string& RootPath,
               const std::string& Source, const std::string& Params) const override = 0;
};

// "insert_dir": creates the one folder; never fails for the file system's
// reasons. An empty path (or one of backslashes alone) names the root
// itself, which the run has made: nothing to do.
class TzeInserDirCommand : public TzeFileCommand {
 public:
  using TzeFileCommand::Execute;
  void Execute(const TzeCommandContext& context, const std::string& RootPath,
               const std::string& Source, const std::string& Params) const override;
  TzeTaskPlan Plan(const TzeCommandContext& context, const std::string& RootPath,
                   const std::string& Source, const std::string& Params) const override;
};

// "delete_dir": moves the folder to the trash, or removes it where the file
// system has no trash; a link to a folder is removed itself. An entry that
// is no folder (a file, a link to one) is left alone. A folder that stays (the
// trash cannot take it, or it cannot be removed) fails the task with the
// cause; a folder already missing, or that cannot be reached, is no error.
class TzeDeleteDirCommand : public TzeFileCommand {
 public:
  using TzeFileCommand::Execute;
  void Execute(const TzeCommandContext& context, const std::string& RootPath,
               const std::string& Source, const std::string& Params) const override;
  TzeTaskPlan Plan(const TzeCommandContext& context, const std::string& RootPath,
                   const std::string& Source, const std::string& Params) const override;
};

// "insert_file": Params is "path[,"time"]"; fetches the content, replaces the
// file and, when a time is given, sets it once the content is durable.
class TzeInsertFileCommand : public TzeFileCommand {
 public:
  using TzeFileCommand::Execute;
  void Execute(const TzeCommandContext& context, const std::string& RootPath,
               const std::string& Source, const std::string& Params) const override;
  TzeTaskPlan Plan(const TzeCommandContext& context, const std::string& RootPath,
                   const std::string& Source, const std::string& Params) const override;
  // The path alone, without the time.
  std::string ShownPath(const std::string& Params) const override;

  // True when the source begins with "Indy ", ignoring case.
  static bool IsRemoteSource(std::string_view Source);
  // Writes the whole content of the file into the stream: "GetFile" over
  // ActiveTCPClient for a remote source, else the file Source + RelativePath.
  static void FetchContent(const std::string& Source, const std::string& RelativePath,
                           TzeOutputStream& destination);
};

// "delete_file": deletes the file; "Brisanje '%s' nije moguće" when it cannot.
class TzeDeleteFileCommand : public TzeFileCommand {
 public:
  using TzeFileCommand::Execute;
  void Execute(const TzeCommandContext& context, const std::string& RootPath,
               const std::string& Source, const std::string& Params) const override;
  TzeTaskPlan Plan(const TzeCommandContext& context, const std::string& RootPath,
                   const std::string& Source, const std::string& Params) const override;
  std::string ShownPath(const std::string& Params) const override;
};

// "update_file": fails like delete_file, without fetching, when the file is
// missing or cannot be deleted; otherwise replaces it like insert_file.
class TzeUpdateFileCommand : public TzeFileCommand {
 public:
  using TzeFileCommand::Execute;
  void Execute(const TzeCommandContext& context, const std::string& RootPath,
               const std::string& Source, const std::string& Params) const override;
  TzeTaskPlan Plan(const TzeCommandContext& context, const std::string& RootPath,
                   const std::string& Source, const std::string& Params) const override;
  std::string ShownPath(const std::string& Params) const override;
};

// Registers the five commands in the order insert_dir, delete_dir,
// insert_file, delete_file, update_file. Call once at program start.
void RegisterFileCommands();

// Splits a file command's parameter text into items: comma-delimited, with
// the double quote as quote character; characters 1..32 separate items too.
std::vector<std::string> SplitItems(std::string_view text);

}  // namespace zelmora
