/*
 * Gives OpenSSL a write-only BIO whose output lands at the end of a caller-owned vector, which
 * must outlive the BIO.
 */
#include "server/relay/append_bio.h"

namespace pendrix::relay {

namespace {

int AppendWrite(BIO* bio, const char* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(BIO_get_data(bio));
    out->insert(out->end(), data, data + n);
    return n;
}

long AppendCtrl(BIO*, int cmd, long, void*) {
    // TLS flushes its BIO during the handshake and needs success back; nothing is held here, so
    // there is nothing to do.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

}  // namespace

BIO* NewAppendBio(std::vector<uint8_t>* out) {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "relay output");
        BIO_meth_set_write(m, AppendWrite);
        BIO_meth_set_ctrl(m, AppendCtrl);
        return m;
    }();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) return nullptr;
    BIO_set_data(bio, out);
    BIO_set_init(bio, 1);
    return bio;
}

}  // namespace pendrix::relay
