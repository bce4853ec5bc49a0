/*
 * Compresses and expands gzip data in memory with zlib. Both directions feed the whole input at
 * once and drain the output through a fixed stack buffer until zlib reports the end of the stream.
 * Each failure after a successful init ends the zlib state before throwing, as z_stream does not
 * free itself.
 */
#include <crypto/Gzip.h>

#include <zlib.h>

namespace crypto {
namespace {
constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip wrapper
constexpr int kMemLevel = 8;
constexpr size_t kChunk = 16384;
}  // namespace

std::string GzipCompress(std::string_view data) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw DataError("gzip compressor could not start");
    }
    // zlib's input pointer is not const by default, but deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[kChunk];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        // Z_FINISH is right from the first call because all input is already present. Until the
        // buffer has held the last output, deflate returns another code and the loop goes round
        // again.
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&z);
            throw DataError("gzip compression failed");
        }
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

std::string GzipDecompress(std::string_view data, size_t maxSize) {
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x1f ||
        static_cast<unsigned char>(data[1]) != 0x8b) {
        throw DataError("data is not a gzip stream");
    }
    z_stream z{};
    if (inflateInit2(&z, kGzipWindowBits) != Z_OK)
        throw DataError("gzip decompressor could not start");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[kChunk];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            // Z_BUF_ERROR means inflate could make no progress: the buffer is empty on each call,
            // so it is input that has run out.
            throw DataError(rc == Z_BUF_ERROR ? "gzip stream is truncated" : "gzip stream is damaged");
        }
        out.append(buf, sizeof buf - z.avail_out);
        // Checked after each piece, so the output held never exceeds maxSize by more than one
        // 16384-byte buffer.
        if (out.size() > maxSize) {
            inflateEnd(&z);
            throw DataError("gzip stream expands past the allowed size");
        }
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

}  // namespace crypto
