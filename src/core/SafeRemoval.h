// Removing folders with everything in them, without ever reaching past what is ours.
//
// Every recursive removal in the app goes through these. They work on open folders
// (openat/unlinkat), so nothing can be swapped in under a path between a check and a
// removal, and:
// - a symbolic link is removed as a link, never followed, wherever it stands (the folder
//   it leads to, a dotfile manager's or another disk's, is not what was meant);
// - a folder is entered only when it belongs to this user: another user's folder (a
//   mode-0777 one in a shared place) is left as it is, with everything in it;
// - links in the path *leading to* the place are followed as the user laid them out
//   (a ~/.cache that is a link to another disk still works).
// A failure, or something left behind, stops nothing else: whatever can go goes, and the
// first problem comes back. The cost follows the number of entries, not their depth, and
// a removal holds a few descriptors however deep the tree: going back up it opens ".."
// and checks that it is the folder it came from. A removal given a stop token ends early,
// leaving the rest, once a stop is requested ("it was stopped").
#pragma once

#include <QString>

#include <expected>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

// What was not removed, and why ("it is a symbolic link", "it belongs to another user",
// "it is not a folder", "it was moved while it was being removed", "it was stopped", or
// the system's error text).
struct RemovalProblem {
    QString path;
    QString reason;

    // "Couldn't remove “<path>”: <reason>"
    QString text() const;
};

// Removes what is at `path`: a file or link is unlinked (a link, not its target); a
// folder of this user's goes with everything in it. Nothing there is no failure.
std::expected<void, RemovalProblem> removeTree(const QString& path, std::stop_token stop = {});

// Removes everything inside the folder `folder` and keeps the folder. Refuses (touching
// nothing) when `folder` is a link, not a folder, or another user's. A folder that is not
// there is no failure.
std::expected<void, RemovalProblem> emptyFolder(const QString& folder,
                                                std::stop_token stop = {});

// What a folder of this user's holds at one moment, to be removed later (on another
// thread, say): what is made in it after that moment is left alone. The folder is held
// open, so later is the same folder, whatever is renamed meanwhile.
class FolderContents {
public:
    // Lists `folder`; refuses, touching nothing, what emptyFolder() refuses. A folder that
    // is not there holds nothing.
    static std::expected<FolderContents, RemovalProblem> of(const QString& folder);
    FolderContents(FolderContents&& other) noexcept;
    FolderContents& operator=(FolderContents&& other) noexcept;
    ~FolderContents();

    bool isEmpty() const { return m_names.empty(); }
    // Removes what was listed, each with everything in it; once.
    std::expected<void, RemovalProblem> remove(std::stop_token stop = {});

private:
    FolderContents() = default;
    int m_fd = -1;
    QString m_path;
    std::vector<std::string> m_names;
};

// A new folder only this user may enter (mkdtemp: mode 0700), made from `pattern`, which
// ends in "XXXXXX"; removed with removeTree() when this goes, or by remove().
class TemporaryFolder {
public:
    explicit TemporaryFolder(const QString& pattern);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + u'/' + name; }
    std::expected<void, RemovalProblem> remove();

private:
    QString m_path;
};

} // namespace velmora
