/*
 * Loads the tokens file, with one line per TOKEN ROLE pair whose role is read or admin. Only the
 * SHA-256 digest of each token is kept, with its role and line number. LoadTokens refuses anything
 * but a regular file unreadable by group and others, and at most 1 MiB is read. Find hashes a
 * presented token and compares it with every entry.
 */
#include "tokens.h"

#include "text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkd {

namespace {

constexpr size_t kMaxTokenBytes = 512;
constexpr size_t kMaxFileBytes = 1 << 20;

std::array<uint8_t, 32> Digest(std::string_view text) {
    std::array<uint8_t, 32> d{};
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d.data(), &n, EVP_sha256(), nullptr);
    return d;
}

bool Printable(std::string_view token) {
    // Refuses spaces, control characters and DEL, and any byte outside printable ASCII whether
    // char is signed or not.
    for (char c : token)
        if (c <= ' ' || c > '~') return false;
    return true;
}

} // namespace

bool Tokens::Parse(std::string_view text, const std::string& file, std::string& error) {
    std::vector<Entry> entries;
    const bool read = ForEachLine(text, [&](size_t number, std::string_view line) {
        const std::string where = file + ":" + std::to_string(number) + ": ";
        const size_t space = line.find_first_of(" \t");
        const std::string_view token = line.substr(0, space);
        const std::string_view role =
            space == std::string_view::npos ? std::string_view() : Trim(line.substr(space));
        if (token.size() > kMaxTokenBytes || !Printable(token)) {
            error = where + "a token is 1-512 printable characters without spaces";
            return false;
        }
        if (role != "read" && role != "admin") {
            error = where + "expected TOKEN ROLE, the role read or admin";
            return false;
        }
        entries.push_back({Digest(token), role == "admin" ? Role::Admin : Role::Read, number});
        return true;
    });
    if (!read) return false;
    // Entries are replaced only when every line parsed, so a bad file leaves the tokens already
    // loaded.
    entries_ = std::move(entries);
    return true;
}

Role Tokens::Find(std::string_view token, size_t& line) const {
    const auto d = Digest(token);
    Role found = Role::Anyone;
    line = 0;
    // Every entry is compared, whichever matches.
    for (const Entry& e : entries_) {
        const bool same = CRYPTO_memcmp(d.data(), e.digest.data(), d.size()) == 0;
        found = same ? e.role : found;
        line = same ? e.line : line;
    }
    return found;
}

bool LoadTokens(const std::string& path, Tokens& out, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = path + ": not a file";
        return false;
    }
    // Any permission bit for group or others refuses the file, for example mode 640 or 604.
    if ((st.st_mode & 077) != 0) {
        close(fd);
        error = path + ": group or others may use it: the tokens file must be the service's "
                       "own (chmod 600)";
        return false;
    }
    // One byte more than the limit is read, so a file larger than 1 MiB is detected without
    // reading all of it.
    std::string text(kMaxFileBytes + 1, '\0');
    size_t got = 0;
    for (ssize_t n; got < text.size() && (n = read(fd, text.data() + got, text.size() - got)) > 0;)
        got += static_cast<size_t>(n);
    close(fd);
    if (got > kMaxFileBytes) {
        error = path + ": larger than 1 MiB";
        return false;
    }
    text.resize(got);
    return out.Parse(text, path, error);
}

} // namespace velkd
