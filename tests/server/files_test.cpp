// Entity files on the real server: the initiate → PUT → finalize round, the listing with its
// signed download links, open uploads (1350) and their abort, deletion, expired and forged
// links, names that are not allowed, and two server processes sharing one database.
#include <gtest/gtest.h>

#include "tests/server/server_fixture.h"

namespace kavro::testing {
namespace {

using Files = ServerTest;

// Ties a client to a signed-in account for the file calls. Both are held by reference, so they
// must outlive the Round, and after a new log-in a new Round is needed to use the new token.
struct Round {
  ApiClient& api;
  const SignedIn& me;

  // Builds a JSON array: {"a", "b"} becomes ["a","b"] and an empty list becomes []. A size above 1
  // means a name is already in, so a comma is due. Names are not escaped, so one with a quote or
  // backslash would break the JSON.
  std::string names(std::initializer_list<const char*> list) const {
    std::string s = "[";
    for (const char* n : list) s += (s.size() > 1 ? ",\"" : "\"") + std::string(n) + "\"";
    return s + "]";
  }
  // Initiate, finalize, abort and delete take the same body, an entity and a list of names, so one
  // helper serves them and only the path differs.
  Answer call(const char* path, std::initializer_list<const char*> list) const {
    return api.withToken(me, path,
                         "{" + ApiClient::entity(me) + ",\"FileNames\":" + names(list) + "}");
  }
  // Searches by name so that the order of the details does not matter. Gives an empty string if
  // the name or the whole list is missing.
  std::string uploadUrl(const Answer& a, const std::string& name) const {
    auto details = a.data().member("UploadDetails");
    for (std::size_t i = 0; details && i < details->size(); ++i)
      if (details->at(i).member("FileName")->asString() == name)
        return details->at(i).member("UploadUrl")->asString();
    return {};
  }
  Answer list() const {
    return api.withToken(me, "/File/GetFiles", "{" + ApiClient::entity(me) + "}");
  }
  // Numbers are turned into text so that every field can be compared as a string. A file that is
  // not listed gives an empty string, which the deletion test relies on; for a listed file the
  // field itself must exist.
  std::string meta(const Answer& listing, const std::string& name, const char* field) const {
    auto m = listing.data().member("Metadata")->member(name);
    if (!m) return {};
    auto f = m->member(field);
    return f->isString() ? f->asString() : std::to_string(f->asInt());
  }
  /// A whole upload of `bytes` as `name`.
  void upload(const char* name, const std::string& bytes) const {
    // An ASSERT that fails leaves this function but not the test that called it, so the test
    // carries on with whatever state the upload reached.
    Answer init = call("/File/InitiateFileUploads", {name});
    ASSERT_TRUE(init.ok()) << init.body;
    ASSERT_EQ(api.raw("PUT", uploadUrl(init, name), bytes).status, 200);
    ASSERT_TRUE(call("/File/FinalizeFileUploads", {name}).ok());
  }
};

// Follows one file through two versions while a second upload, opened in the same call, is left
// without bytes. Names opened together can be finalized or aborted one by one.
TEST_P(Files, RoundTripAndVersions) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  const SignedIn me = api.registerAccount("me@example.org");
  Round r{api, me};

  Answer empty = r.list();
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.data().member("Metadata")->members().size(), 0u);

  // The details are matched by name.
  Answer init = r.call("/File/InitiateFileUploads", {"Kavro-users-cloud.json", "Kavro_1.jpg"});
  ASSERT_TRUE(init.ok()) << init.body;
  const std::string usersUrl = r.uploadUrl(init, "Kavro-users-cloud.json");
  ASSERT_FALSE(usersUrl.empty());
  ASSERT_EQ(api.raw("PUT", usersUrl, "{\"allUsers\":[]}").status, 200);
  // A file whose bytes never came cannot be finalized; the open upload stays.
  EXPECT_EQ(r.call("/File/FinalizeFileUploads", {"Kavro_1.jpg"}).errorCode(), 1045);
  ASSERT_TRUE(r.call("/File/FinalizeFileUploads", {"Kavro-users-cloud.json"}).ok());
  EXPECT_TRUE(r.call("/File/AbortFileUploads", {"Kavro_1.jpg"}).ok());

  Answer listing = r.list();
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listing.data().member("Metadata")->members().size(), 1u);
  // {"allUsers":[]} is 15 bytes long; meta() has turned the number into text.
  EXPECT_EQ(r.meta(listing, "Kavro-users-cloud.json", "Size"), "15");
  const std::string first = r.meta(listing, "Kavro-users-cloud.json", "LastModified");
  const std::string oldLink = r.meta(listing, "Kavro-users-cloud.json", "DownloadUrl");
  EXPECT_EQ(api.raw("GET", oldLink).body, "{\"allUsers\":[]}");

  r.upload("Kavro-users-cloud.json", "second");
  Answer after = r.list();
  // These are strings, so the comparison holds only while the timestamp format sorts in time
  // order.
  EXPECT_GT(r.meta(after, "Kavro-users-cloud.json", "LastModified"), first);
  EXPECT_NE(r.meta(after, "Kavro-users-cloud.json", "Checksum"),
            r.meta(listing, "Kavro-users-cloud.json", "Checksum"));
  EXPECT_EQ(api.raw("GET", r.meta(after, "Kavro-users-cloud.json", "DownloadUrl")).body, "second");
  EXPECT_EQ(api.raw("GET", oldLink).status, 404);  // that version is gone
  // Replacing the file's contents has to raise the profile version as well.
  EXPECT_GT(after.data().member("ProfileVersion")->asInt(),
            listing.data().member("ProfileVersion")->asInt());
}

// Walks one name through its states: an open upload blocks a second one and a deletion (1350),
// closing one that is not open gives 1351, and deleting a file that does not exist gives 1045.
TEST_P(Files, OpenUploadsAndDeletion) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  const SignedIn me = api.registerAccount("me@example.org");
  Round r{api, me};

  ASSERT_TRUE(r.call("/File/InitiateFileUploads", {"a.jpg"}).ok());
  EXPECT_EQ(r.call("/File/InitiateFileUploads", {"a.jpg"}).errorCode(), 1350);
  EXPECT_EQ(r.call("/File/DeleteFiles", {"a.jpg"}).errorCode(), 1350);
  EXPECT_TRUE(r.call("/File/AbortFileUploads", {"a.jpg"}).ok());
  EXPECT_EQ(r.call("/File/AbortFileUploads", {"a.jpg"}).errorCode(), 1351);
  EXPECT_EQ(r.call("/File/FinalizeFileUploads", {"a.jpg"}).errorCode(), 1351);
  EXPECT_EQ(r.call("/File/DeleteFiles", {"a.jpg"}).errorCode(), 1045);

  r.upload("a.jpg", "picture");
  // The link is taken before the deletion. Afterwards it is answered with 404 and not 403: the
  // link still checks out, but its file is gone.
  const std::string link = r.meta(r.list(), "a.jpg", "DownloadUrl");
  ASSERT_TRUE(r.call("/File/DeleteFiles", {"a.jpg"}).ok());
  EXPECT_TRUE(r.meta(r.list(), "a.jpg", "FileName").empty());
  EXPECT_EQ(api.raw("GET", link).status, 404);

  // An open upload nobody finishes is dropped by the sweep a day later.
  ASSERT_TRUE(r.call("/File/InitiateFileUploads", {"b.jpg"}).ok());
  // 25 hours also outlast the entity token, which is why the test logs in again before going on.
  s.advance(25 * 3600);
  s.service().Sweep();
  const SignedIn again = ApiClient::signedIn(api.login("me@example.org", "secret-pw"));
  Round later{api, again};
  // Had the sweep left the old upload open, this would be answered with 1350, as for a.jpg above.
  EXPECT_TRUE(later.call("/File/InitiateFileUploads", {"b.jpg"}).ok());
}

TEST_P(Files, LinksAreSignedExpireAndNamesAreChecked) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  const SignedIn me = api.registerAccount("me@example.org");
  Round r{api, me};

  Answer init = r.call("/File/InitiateFileUploads", {"x.json"});
  const std::string url = r.uploadUrl(init, "x.json");
  std::string forged = url;
  // Picks a replacement that surely differs from the last character, which belongs to the
  // signature at the end of the link.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(api.raw("PUT", forged, "bytes").status, 403);
  std::string asGet = url;
  // The operation is covered by the signature, so an upload link cannot be turned into a download
  // link by editing it.
  asGet.replace(asGet.find("op=put"), 6, "op=get");
  EXPECT_EQ(api.raw("GET", asGet).status, 403);
  s.advance(6 * 60);  // upload links live five minutes
  // The untouched link is refused purely for its age, with the same status as a forged one.
  EXPECT_EQ(api.raw("PUT", url, "bytes").status, 403);

  // Covers path steps, a separator, an empty name and a space. The entity token outlives the six
  // minutes just passed, so the refusals come from the names.
  for (const char* bad : {"../x", "a/b", "", "x y", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(r.call("/File/InitiateFileUploads", {bad}).errorCode(), 1000);
  }
  // Another account's entity is refused, whatever the names.
  const SignedIn other = api.registerAccount("other@example.org");
  EXPECT_EQ(api.withToken(other, "/File/InitiateFileUploads",
                          "{" + ApiClient::entity(me) + ",\"FileNames\":[\"y.json\"]}")
                .errorCode(),
            1089);
}

// The steps of one upload are spread over two servers, which works only if they share the
// database, the file contents and the signing key and keep no upload state of their own.
TEST_P(Files, ServersSharingADatabaseServeEachOthersClients) {
  TestServer::Options o = options();
  // Set before either server is created, so that a link signed by one is accepted by the other.
  o.signingKeyHex = TestServer::kSigningKey;
  TestServer a(o);
  KAVRO_NEED_SERVER(a);
  if (GetParam() == Backend::Sqlite) {
    // For SQLite, sharing means opening the very file in the first server's data folder, so the
    // first server must exist before this path can be built.
    o.database = "sqlite:" + (a.dataDir() / "kavro-cloud.db").string();
    o.dataDir = a.dataDir().string();  // one data folder: the file contents are there
  } else {
    o.database = a.database();
    o.dataDir = a.dataDir().string();
  }
  TestServer b(o);
  KAVRO_NEED_SERVER(b);
  ApiClient onA(a.port()), onB(b.port());

  // The account is registered on A, but its token is used on B first.
  const SignedIn me = onA.registerAccount("me@example.org");
  Round viaB{onB, me};
  Answer init = viaB.call("/File/InitiateFileUploads", {"shared.json"});
  ASSERT_TRUE(init.ok()) << init.body;
  // The link names B; A takes it as well, with the same key.
  std::string url = viaB.uploadUrl(init, "shared.json");
  // raw() drops the host from the link and sends the rest to its own client's server, so this PUT
  // reaches A.
  ASSERT_EQ(onA.raw("PUT", url, "from a").status, 200);
  const Round viaA{onA, me};
  ASSERT_TRUE(viaA.call("/File/FinalizeFileUploads", {"shared.json"}).ok());
  // The upload was opened on B, then filled and finalized on A, and is now listed and read through
  // B.
  EXPECT_EQ(onB.raw("GET", viaB.meta(viaB.list(), "shared.json", "DownloadUrl")).body, "from a");
}

// Files is a suite of its own, although it shares ServerTest with the account tests, and so needs
// its own instantiation.
INSTANTIATE_TEST_SUITE_P(Backends, Files, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendParamName{});

}  // namespace
}  // namespace kavro::testing
