// The upload command: up to twenty files named, described and received,
// each arrival posted to the right DIR file, a failed one offered for a
// ZModem resume.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace pelko {

struct Door;

constexpr int kMaxUploads = 20;

struct UploadEntry {
  std::string Name;         // as typed, upper-cased, at most 12 characters
  std::string Description;  // at most 45 characters; "/" first: private
};

/// The files one upload command receives, in the order named; at most
/// kMaxUploads.
using UploadList = std::vector<UploadEntry>;

/// The files the upload directories hold before the driver runs, each as
/// FindFile's directory followed by the upper-cased name. An upload never
/// renames or erases one of them, whatever the driver reports.
using BoardFiles = std::set<std::string>;

/// The whole command; names is the text typed after it and keeps what is
/// left of the Last Chance answer.
void Upload(Door& d, std::string& names);
/// Appends the DIR line for name, received into directory, to the public
/// or private DIR file of the main board or the conference, with more as
/// the entry's continuation lines.
void PostUpload(Door& d, bool keep_in_conference, const std::string& directory,
                const std::string& name, const std::string& description,
                const std::vector<std::string>& more = {});
/// Renames directory + received to the first free PLKnnnnn name with the
/// received extension; returns the new name.
std::string RenamePrivate(Door& d, const std::string& received, const std::string& directory);
/// Notes the names of the upload directories' files.
BoardFiles UploadDirectoryFiles(Door& d);
/// A caller's description made safe for a DIR line: control characters
/// become blanks.
std::string CleanDescription(const std::string& description);

}  // namespace pelko
