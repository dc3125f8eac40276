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
// first problem comes back.
#pragma once

#include <QString>

#include <expected>

namespace velmora {

// What was not removed, and why ("it is a symbolic link", "it belongs to another user",
// "it is not a folder", or the system's error text).
struct RemovalProblem {
    QString path;
    QString reason;

    // "Couldn't remove “<path>”: <reason>"
    QString text() const;
};

// Removes what is at `path`: a file or link is unlinked (a link, not its target); a
// folder of this user's goes with everything in it. Nothing there is no failure.
std::expected<void, RemovalProblem> removeTree(const QString& path);

// Removes everything inside the folder `folder` and keeps the folder. Refuses (touching
// nothing) when `folder` is a link, not a folder, or another user's. A folder that is not
// there is no failure.
std::expected<void, RemovalProblem> emptyFolder(const QString& folder);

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
