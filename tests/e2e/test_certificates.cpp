/*
 * Writes two extension files, then runs openssl step by step, each step using files left by the
 * ones before. The && chain stops at the first failure. One signing request serves three
 * certificates, which is why they share server.key.
 */
#include "test_certificates.h"

#include <cstdlib>
#include <fstream>

namespace pendrix::e2e {
namespace {

bool Openssl(const std::string& dir, const std::string& args) {
    return std::system(("cd " + dir + " && openssl " + args + " >>openssl.log 2>&1").c_str()) == 0;
}

}  // namespace

bool MakeTestCertificates(const std::string& dir) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // openssl reads it.
    std::ofstream(dir + "/ip.ext") << "subjectAltName=IP:127.0.0.1\n";
    std::ofstream(dir + "/name.ext") << "subjectAltName=DNS:elsewhere.example\n";
    const std::string key = "req -newkey rsa:2048 -nodes -subj /CN=";
    // A lifetime of -1 days below puts the end date in the past.
    return Openssl(dir, key + "PendrixTestCA -x509 -days 2 -keyout ca.key -out ca.pem") &&
           Openssl(dir, key + "127.0.0.1 -keyout server.key -out server.csr") &&
           Openssl(dir,
                   "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                   "-extfile ip.ext -out server.pem") &&
           Openssl(dir,
                   "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                   "-extfile name.ext -out other.pem") &&
           Openssl(dir,
                   "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days -1 "
                   "-extfile ip.ext -out expired.pem") &&
           Openssl(dir, key +
                            "127.0.0.1 -x509 -days 2 -addext subjectAltName=IP:127.0.0.1 "
                            "-keyout self.key -out self.pem");
}

}  // namespace pendrix::e2e
