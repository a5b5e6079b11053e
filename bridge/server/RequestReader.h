// The data server's reader of one connection's bytes: they arrive in whatever pieces TCP
// makes of them, and are cut into requests at their zero bytes ("offset,size,code" and a zero
// byte, docs/data-server.md). A request longer than MaxRequestLength, or as many bytes without
// a zero byte, means the bytes no longer frame requests: the reader is broken from then on and
// the connection must end. Bytes from the network go through here only, so it has a fuzz target.
#pragma once

#include <cstddef>
#include <string>

class RequestReader {
public:
    static constexpr std::size_t MaxRequestLength = 256;

    // Takes the bytes of one receive.
    void Add(const char* bytes, std::size_t length) {
        if (!broken_) pending_.append(bytes, length);
    }

    // The next whole request (without its zero byte), in the order they came; false when no
    // whole one waits, or when the reader is broken.
    bool Next(std::string& request) {
        if (broken_) return false;
        std::size_t zero = pending_.find('\0');
        if (zero == std::string::npos) {
            if (pending_.size() > MaxRequestLength) Break();
            return false;
        }
        if (zero > MaxRequestLength) {
            Break();
            return false;
        }
        request.assign(pending_, 0, zero);
        pending_.erase(0, zero + 1);
        return true;
    }

    // The bytes no longer frame requests.
    bool Broken() const { return broken_; }
    // Part of a request has come, its zero byte not yet.
    bool Partial() const { return !pending_.empty(); }
    // Drops whatever waits (a server that knows one request per receive does so).
    void Clear() { pending_.clear(); }

private:
    void Break() {
        broken_ = true;
        pending_.clear();
    }

    std::string pending_;
    bool broken_ = false;
};
