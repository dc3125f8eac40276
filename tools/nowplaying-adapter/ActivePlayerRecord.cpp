/*
 * Keeps a service name in one file in the user's runtime folder: save writes it and load reads it
 * back without the white space around it. Both ask path for the place, which is empty unless the
 * folder is a directory that belongs to the user and is closed to writing by others. Failures are
 * not reported: load returns an empty name and save leaves the earlier record in place.
 */
#include "ActivePlayerRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::adapter {

namespace {

// Bus names are short; anything longer is not ours.
constexpr std::size_t longestRecord = 1024;

// The user's own folder, which nobody else may write to.
bool isOwnFolder(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The same six characters that load skips at the front of the text.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string ActivePlayerRecord::path(bool create) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime ? runtime : "";
    if (folder.empty()) folder = "/run/user/" + std::to_string(::getuid());
    // A runtime folder named but not there yet is made, private to the user.
    if (create && runtime && *runtime) ::mkdir(folder.c_str(), 0700);
    if (!isOwnFolder(folder)) return {};
    return folder + "/velmora-nowplaying-active";
}

std::string ActivePlayerRecord::load() {
    const std::string file = path(false);
    if (file.empty()) return {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text(longestRecord, '\0');
    std::size_t length = 0;
    // A read may return less than was asked for, so it goes on until the end of the file, an error
    // or the limit.
    while (length < longestRecord) {
        const ssize_t got = ::read(fd, text.data() + length, longestRecord - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += std::size_t(got);
    }
    ::close(fd);
    text.resize(length);
    const std::size_t first = text.find_first_not_of(" \t\n\r\v\f");
    if (first == std::string::npos) return {};
    std::size_t last = text.size();
    while (last > first && isSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

void ActivePlayerRecord::save(const std::string& service) {
    // The flag tells an empty name already saved from nothing saved yet, so a first empty name is
    // still written.
    if (m_hasSaved && service == m_saved) return;
    const std::string file = path(true);
    if (file.empty()) return;
    // Written beside it and renamed over it, so that a reader never sees half a name.
    std::string temporary = file + ".XXXXXX";
    // Fills in the Xs in place. The file is made in the same folder because a rename cannot cross
    // file systems.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < service.size()) {
        const ssize_t put = ::write(fd, service.data() + written, service.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += std::size_t(put);
    }
    const bool complete = written == service.size();
    // The close stands first so that it runs even when the write fell short.
    if (::close(fd) != 0 || !complete || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    // Remembered only after the rename, so a failed save is tried again on the next call with the
    // same name.
    m_saved = service;
    m_hasSaved = true;
}

} // namespace velmora::adapter
