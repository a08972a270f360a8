// Cover art: what is read, from where, and how it reaches the page.
#include "fakes/fake_media_sessions.h"
#include "fakes/loopback_http_server.h"
#include "fakes/recording_event_sink.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "media/cover_art.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace capsulon {
namespace {

// The first eight bytes are the PNG signature. What follows is no real image, which is enough
// because these functions look at the start of the data and do not decode it.
const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of image";
// FF D8 FF is how a JPEG file begins.
const std::string jpeg_bytes = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif";

TEST(CoverMimeType, PngBySignatureElseJpeg) {
    EXPECT_EQ(cover_mime_type(png_bytes), "image/png");
    EXPECT_EQ(cover_mime_type(jpeg_bytes), "image/jpeg");
    EXPECT_EQ(cover_mime_type("GIF89a"), "image/jpeg");
    EXPECT_EQ(cover_mime_type("BM"), "image/jpeg");
    // One byte short of the part that marks a PNG, so it falls back to JPEG like the GIF and BMP
    // starts above. Data shorter than the mark must not be read past its end.
    EXPECT_EQ(cover_mime_type(std::string("\x89PN", 3)), "image/jpeg");
}

TEST(CoverDataUrl, StandardPaddedBase64WithoutLineBreaks) {
    // Four bytes make one full group of three, iVBO, and one byte left over, which gives Rw and
    // two padding signs. The four bytes are also enough to be taken for a PNG.
    EXPECT_EQ(cover_data_url(std::string("\x89PNG", 4)), "data:image/png;base64,iVBORw==");
    EXPECT_EQ(cover_data_url("abc"), "data:image/jpeg;base64,YWJj");
    // The bits of FB FF split into 62, 63 and 60, which are +, / and 8. This pins the standard
    // alphabet, since the URL variant would give - and _ instead.
    EXPECT_EQ(base64_encode(std::string(1, '\xFB') + "\xFF"), "+/8=");
    const std::string long_url = cover_data_url(std::string(300, 'x'));
    EXPECT_EQ(long_url.find('\n'), std::string::npos);
    // 300 bytes are 100 groups of three, each written as four characters, so 400 without padding
    // or line breaks.
    EXPECT_EQ(long_url.size(), std::string("data:image/jpeg;base64,").size() + 400);
}

TEST(FileUrlPath, LocalPathsOnly) {
    // Percent escapes are decoded, the scheme may be in capitals, and the host must be empty or
    // localhost. A cut-off escape is refused, and so is %00, because a zero byte would end the
    // path early in system calls.
    EXPECT_EQ(file_url_path("file:///tmp/a%20b.png"), "/tmp/a b.png");
    EXPECT_EQ(file_url_path("FILE://localhost/tmp/c.jpg"), "/tmp/c.jpg");
    EXPECT_EQ(file_url_path("file://otherhost/tmp/c.jpg"), std::nullopt);
    EXPECT_EQ(file_url_path("file:///tmp/bad%2"), std::nullopt);
    EXPECT_EQ(file_url_path("file:///tmp/nul%00.png"), std::nullopt);
    EXPECT_EQ(file_url_path("http://x/a.png"), std::nullopt);
}

class CoverFileTest : public testing::Test {
  protected:
    // Writing to a name that exists replaces the file, which the version test uses to change a
    // cover in place.
    std::string put(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / name;
        write_text(path, bytes);
        return path.string();
    }
    TempFolder folder;
};

TEST_F(CoverFileTest, ReadsPngAndJpegFiles) {
    EXPECT_EQ(read_cover_file(put("a.png", png_bytes)), png_bytes);
    EXPECT_EQ(read_cover_file(put("a.jpg", jpeg_bytes)), jpeg_bytes);
}

TEST_F(CoverFileTest, RefusesOtherContentEmptyFilesAndWhatIsNoRegularFile) {
    EXPECT_EQ(read_cover_file(put("secret.txt", "password=hunter2")), std::nullopt);
    // The .png ending does not help, because an empty file has no signature to recognise.
    EXPECT_EQ(read_cover_file(put("empty.png", "")), std::nullopt);
    EXPECT_EQ(read_cover_file(folder.path().string()), std::nullopt);
    EXPECT_EQ(read_cover_file((folder.path() / "missing.png").string()), std::nullopt);
    const std::string fifo = (folder.path() / "pipe").string();
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test. It has
    // to be turned down without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_cover_file(fifo), std::nullopt);
}

TEST_F(CoverFileTest, DevicesAreRefusedAndLinksLeadOnlyToRegularFiles) {
    const auto link = [this](const std::string& name, const std::filesystem::path& target) {
        const auto path = folder.path() / name;
        std::filesystem::create_symlink(target, path);
        return path.string();
    };
    // Reading this device never comes to an end, so the kind of file has to be settled before its
    // content is read.
    EXPECT_EQ(read_cover_file("/dev/zero"), std::nullopt);
    EXPECT_EQ(read_cover_file("/dev/null"), std::nullopt);
    // Links are followed, and what they lead to decides: a device, a pipe or a missing target is
    // refused in spite of the .png name.
    EXPECT_EQ(read_cover_file(link("zero.png", "/dev/zero")), std::nullopt);
    const std::string fifo = (folder.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_cover_file(link("pipe.png", fifo)), std::nullopt);
    EXPECT_EQ(read_cover_file(link("dangling.png", folder.path() / "missing")), std::nullopt);
    // A link to a real cover is the cover.
    EXPECT_EQ(read_cover_file(link("linked.png", put("real.png", png_bytes))), png_bytes);
}

TEST_F(CoverFileTest, SizeCapIsTenMillionBytes) {
    const std::string at_cap = put("at-cap.png", png_bytes);
    // Growing the file fills it with zeros after the signature, so it still looks like a PNG and
    // only its size is in question. Exactly the cap is accepted, and one byte more is refused.
    std::filesystem::resize_file(at_cap, max_cover_bytes);
    const auto read = read_cover_file(at_cap);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), max_cover_bytes);

    const std::string over = put("over.png", png_bytes);
    std::filesystem::resize_file(over, max_cover_bytes + 1);
    EXPECT_EQ(read_cover_file(over), std::nullopt);
}

TEST_F(CoverFileTest, LoadCoverBytesPicksTheSourceByScheme) {
    int fetches = 0;
    const CoverHttpFetch fetch = [&fetches](const std::string& url) -> std::optional<std::string> {
        ++fetches;
        // Answers one address with a text that is no image, which shows that fetched bytes are
        // handed on as they are.
        return url == "https://covers.example/a" ? std::optional<std::string>("bytes")
                                                 : std::nullopt;
    };
    EXPECT_EQ(load_cover_bytes("file://" + put("b.png", png_bytes), fetch), png_bytes);
    EXPECT_EQ(load_cover_bytes("https://covers.example/a", fetch), "bytes");
    EXPECT_EQ(load_cover_bytes("ftp://covers.example/a", fetch), std::nullopt);
    EXPECT_EQ(load_cover_bytes("", fetch), std::nullopt);
    // Only the https address got as far as the fetch. The file was read from disk, and the ftp and
    // empty addresses were refused without a request.
    EXPECT_EQ(fetches, 1);
}

TEST(CoverOverHttp, FetchesWithTheSharedClientAndRefusesErrorsAndOversizedBodies) {
    LoopbackHttpServer server;
    server.on("/cover.png", make_reply(200, png_bytes));
    // The body is a good PNG, so the status alone must cause the refusal.
    server.on("/missing.png", make_reply(404, png_bytes));
    server.on("/huge.png", make_reply(200, std::string(max_cover_bytes + 1, 'x')));
    EXPECT_EQ(fetch_cover_with_shared_client(server.url("/cover.png")), png_bytes);
    EXPECT_EQ(fetch_cover_with_shared_client(server.url("/missing.png")), std::nullopt);
    EXPECT_EQ(fetch_cover_with_shared_client(server.url("/huge.png")), std::nullopt);
}

TEST_F(CoverFileTest, ThumbnailThreadSendsTheCoverAtItsUrl) {
    RecordingEventSink events;
    // Called directly and not on a new thread, so the event has been sent by the time it returns.
    thumbnail_thread("file://" + put("c.png", std::string("\x89PNG", 4)), nullptr, events);
    EXPECT_EQ(events.events(),
              (std::vector<RecordedEvent>{
                  {"media-thumbnail", R"({"thumbnail":"data:image/png;base64,iVBORw=="})"}}));
}

TEST_F(CoverFileTest, ThumbnailThreadSendsNothingWithoutACover) {
    RecordingEventSink events;
    thumbnail_thread("", nullptr, events);
    thumbnail_thread("file://" + put("empty.png", ""), nullptr, events);
    thumbnail_thread("file://" + put("notes.txt", "not an image"), nullptr, events);
    thumbnail_thread("file://" + folder.path().string() + "/missing.png", nullptr, events);
    // No cover means no event at all, not an event with an empty thumbnail.
    EXPECT_TRUE(events.events().empty());
}

TEST_F(CoverFileTest, ThumbnailThreadSendsTheScaledCoverOnlyWhileItIsTheNewestRead) {
    const std::string url = "file://" + put("big.jpg", jpeg_bytes);
    RecordingEventSink events;
    std::vector<std::string> scaled_inputs;
    const CoverScale scale = [&](std::string_view bytes) -> std::optional<std::string> {
        scaled_inputs.emplace_back(bytes);
        // Four bytes of PNG mark and five letters make nine. The source is a JPEG, but the URL
        // sent must say image/png, since the type is taken from the scaled bytes.
        return std::string("\x89PNGsmall", 9);
    };
    const auto order = std::make_shared<CoverReadOrder>();
    // begin() hands out the number of a new read and makes it the newest, so this ticket is valid
    // until another begin() or void_all().
    thumbnail_thread(url, nullptr, events, scale, CoverTicket{order, order->begin()});
    EXPECT_EQ(scaled_inputs, std::vector<std::string>{jpeg_bytes});
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].payload_json,
              R"({"thumbnail":")" + cover_data_url(std::string("\x89PNGsmall", 9)) + R"("})");

    // A refused image sends nothing; nor does a read that a newer one, or a
    // new track, voided.
    events.clear();
    // When the scaler gives nothing back, the unscaled image is not sent in its place.
    thumbnail_thread(url, nullptr, events,
                     [](std::string_view) -> std::optional<std::string> { return std::nullopt; });
    const std::uint64_t older = order->begin();
    (void)order->begin();
    thumbnail_thread(url, nullptr, events, scale, CoverTicket{order, older});
    const std::uint64_t dropped = order->begin();
    // Voids even the newest read without starting another, which begin() alone could not do.
    order->void_all();
    thumbnail_thread(url, nullptr, events, scale, CoverTicket{order, dropped});
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(scaled_inputs.size(), 1u) << "a voided read stops before scaling";
}

TEST_F(CoverFileTest, ACoverFileWrittenAnewHasAnotherVersion) {
    const std::string url = "file://" + put("cover.png", std::string("\x89PNG", 4));
    const std::string first = file_cover_version(url);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(file_cover_version(url), first);
    put("cover.png", std::string("\x89PNG and more", 13));
    // The new content is longer as well, 13 bytes against 4, so the two files differ in more than
    // the time of writing. The same file gives the same version as long as it is left alone.
    EXPECT_NE(file_cover_version(url), first);
    // An empty version stands for a file that cannot be found as well as for an address that is
    // not a local file.
    EXPECT_EQ(file_cover_version("file://" + folder.path().string() + "/missing.png"), "");
    EXPECT_EQ(file_cover_version("https://example.com/cover.png"), "");
}

TEST(CoverReadOrder, ANewTrackCarriesTheShownCoverOrItsReadOnItsWayAndVoidsTheRest) {
    CoverReadOrder order;
    const CoverName red{"file:///red.png", "1"};
    const CoverName blue{"file:///blue.png", "1"};
    int sent = 0;
    const auto send = [&sent] { ++sent; };
    std::vector<std::optional<std::string>> announced;
    const auto announce = [&announced](const std::optional<std::string>& thumbnail) {
        announced.push_back(thumbnail);
    };

    // Sends, because the read is the newest, and also remembers "data:red" as the shown cover of
    // red. The next carry_over gives that text back without a new read.
    order.send_if_newest(order.begin(red), "data:red", send);
    EXPECT_TRUE(order.carry_over(red, announce));
    EXPECT_EQ(announced.back(), "data:red");
    // The same file written anew is another cover.
    EXPECT_FALSE(order.carry_over(CoverName{red.url, "2"}, announce));
    EXPECT_EQ(announced.back(), std::nullopt);
    EXPECT_FALSE(order.carry_over(red, announce)) << "the pages show no cover any more";

    // A read of the kept cover still on its way goes on; it brings the cover.
    const std::uint64_t blue_read = order.begin(blue);
    // True although nothing can be shown yet: the read on its way belongs to the wanted cover, so
    // it stays the newest and its result is still sent. A caller can take true to mean that no new
    // read is needed.
    EXPECT_TRUE(order.carry_over(blue, announce));
    EXPECT_EQ(announced.back(), std::nullopt);
    order.send_if_newest(blue_read, "data:blue", send);
    EXPECT_EQ(sent, 2);
    EXPECT_TRUE(order.carry_over(blue, announce));
    EXPECT_EQ(announced.back(), "data:blue");

    // A read of another cover is voided, whether the shown cover stays or not.
    const std::uint64_t red_read = order.begin(red);
    // Blue is still shown and is announced again, while the read of red no longer fits the track
    // and loses its place.
    EXPECT_TRUE(order.carry_over(blue, announce));
    EXPECT_FALSE(order.is_newest(red_read));
    const std::uint64_t second_red_read = order.begin(red);
    // An empty name stands for a track without a cover: nothing is carried over and the read under
    // way is voided. Its late result is therefore not sent, and sent stays at 2.
    EXPECT_FALSE(order.carry_over({}, announce));
    EXPECT_FALSE(order.is_newest(second_red_read));
    order.send_if_newest(second_red_read, "data:red", send);
    EXPECT_EQ(sent, 2);
    // Each of the seven carry_over calls announces exactly once, with the cover or with nothing.
    EXPECT_EQ(announced.size(), 7u);
}

TEST_F(CoverFileTest, StartedThreadDeliversTheCoverOnItsOwn) {
    // The thread is never joined, so what it emits through outlives the test.
    static RecordingEventSink events;
    ASSERT_TRUE(start_thumbnail_thread("file://" + put("d.jpg", jpeg_bytes), nullptr, events));
    // The wait also keeps the temporary folder in place until the thread has read the file. The
    // limit only ends a test whose event does not come.
    ASSERT_TRUE(events.wait_for_count(1, std::chrono::seconds(30)));
    EXPECT_EQ(events.events()[0].name, "media-thumbnail");
    // No scaler is passed, so the file's own bytes are sent, with the JPEG type.
    EXPECT_EQ(events.events()[0].payload_json,
              R"({"thumbnail":")" + cover_data_url(jpeg_bytes) + R"("})");
}

} // namespace
} // namespace capsulon
