// File contents in an S3-compatible bucket: PUT, GET and DELETE of path-style object URLs, signed
// by curl's AWS Signature Version 4 support.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include <sodium.h>

#include <fmt/core.h>

#include "server/blob_store.h"

namespace kavro::cloud {

namespace {

// Runs one blocking curl transfer per operation, on a fresh handle each time. Put, Get and Delete
// check the key, call request and then judge the HTTP status themselves, since request fails only
// when no proper exchange took place. The outgoing bytes are pulled through Feed, and the answer
// gathers through Collect in a string that holds either the blob or the store's error text.
// Collect must return the full byte count, as curl aborts the transfer on any other.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Borrows the caller's bytes, which must outlive the transfer; the offset carries over from one
// Feed call to the next.
struct Upload {
  const std::string* bytes;
  std::size_t at = 0;
};

std::size_t Feed(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  // With 40000 bytes and a 16384-byte buffer the calls return 16384, 16384 and 7232; after that
  // the minimum is 0, which tells curl the data has ended.
  const std::size_t n = std::min(size * count, u->bytes->size() - u->at);
  std::memcpy(buffer, u->bytes->data() + u->at, n);
  u->at += n;
  return n;
}

// Null stands for a request without a body and hashes as zero bytes. The 32-byte digest becomes 64
// hex digits plus the terminator.
std::string PayloadHash(const std::string* bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  const std::string empty;
  const std::string& b = bytes ? *bytes : empty;
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(b.data()), b.size());
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

class S3Blobs final : public BlobStore {
 public:
  // Trailing slashes go because request puts its own slash between endpoint and bucket.
  explicit S3Blobs(S3Settings s) : s_(std::move(s)) {
    while (!s_.endpoint.empty() && s_.endpoint.back() == '/') s_.endpoint.pop_back();
  }
  std::string_view kind() const override { return "s3"; }

  engine::Result<void> Put(const std::string& key, const std::string& bytes) override {
    if (!IsBlobKey(key)) return engine::fail("bad blob key");
    long status = 0;
    std::string body;
    if (auto r = request("PUT", key, &bytes, status, body); !r) return r;
    if (status < 200 || status >= 300) return failure("PUT", status, body);
    return {};
  }

  engine::Result<std::optional<std::string>> Get(const std::string& key) override {
    if (!IsBlobKey(key)) return std::optional<std::string>{};
    long status = 0;
    std::string body;
    if (auto r = request("GET", key, nullptr, status, body); !r) return r.error();
    // Tested before the range check below, which would turn an unknown key into an error.
    if (status == 404) return std::optional<std::string>{};
    if (status < 200 || status >= 300) return failure("GET", status, body);
    return std::optional<std::string>(std::move(body));
  }

  engine::Result<void> Delete(const std::string& key) override {
    if (!IsBlobKey(key)) return {};
    long status = 0;
    std::string body;
    if (auto r = request("DELETE", key, nullptr, status, body); !r) return r;
    if (status == 404 || (status >= 200 && status < 300)) return {};
    return failure("DELETE", status, body);
  }

 private:
  static engine::Error failure(const char* method, long status, const std::string& body) {
    // The store's error text names the problem (an XML <Code>); a little of it helps the logs.
    return engine::fail(
        fmt::format("object store {} answered HTTP {}: {}", method, status, body.substr(0, 200)));
  }

  engine::Result<void> request(const char* method, const std::string& key,
                               const std::string* upload, long& status, std::string& body) {
    CURL* c = curl_easy_init();
    if (!c) return engine::fail("object store: curl did not start");
    // The key needs no URL escaping, since IsBlobKey admits only letters, digits, "_" and "-".
    const std::string url = s_.endpoint + "/" + s_.bucket + "/" + s_.prefix + key;
    const std::string sigv4 = "aws:amz:" + s_.region + ":s3";
    const std::string credentials = s_.accessKey + ":" + s_.secretKey;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(c, CURLOPT_USERPWD, credentials.c_str());
    // Keeps curl from using signals for timeouts, which do not mix with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Limits the whole transfer, body included: 60 seconds becomes 60000 ms.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(s_.timeoutSeconds * 1000));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    // An empty value removes the header, so curl does not wait for a "100 Continue" before sending
    // a larger body.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    // S3 wants the payload's hash named; it is part of what gets signed.
    headers = curl_slist_append(headers, ("x-amz-content-sha256: " + PayloadHash(upload)).c_str());
    Upload feed{upload};
    if (upload) {
      // Makes curl send a PUT, so the method name is not passed on here and only labels errors.
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, &Feed);
      curl_easy_setopt(c, CURLOPT_READDATA, &feed);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload->size()));
      headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    } else if (std::string_view(method) != "GET") {
      // GET is curl's default; of the methods used here only DELETE gets this far.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(c);
    // Must be read before the handle is cleaned up; the header list, too, is freed only after the
    // transfer because curl keeps a pointer to it.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK)
      return engine::fail(
          fmt::format("object store {}: {} {}", method, curl_easy_strerror(rc), error));
    return {};
  }

  S3Settings s_;
};

}  // namespace

engine::Result<std::unique_ptr<BlobStore>> OpenS3Blobs(const S3Settings& settings) {
  if (settings.endpoint.empty() || settings.bucket.empty())
    return engine::fail("object store: the endpoint and the bucket are needed");
  if (settings.accessKey.empty() || settings.secretKey.empty())
    return engine::fail("object store: the access key and the secret key are needed");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return std::unique_ptr<BlobStore>(std::make_unique<S3Blobs>(settings));
}

}  // namespace kavro::cloud
