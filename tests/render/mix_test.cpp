/*
 * Checks the text of the ffmpeg filter chains that mixTracks builds from the clips' sound and a
 * list of sounds, each paired with a track id. Sounds are gathered into one group per track,
 * numbered from the clips' group at 0 and then by first appearance in the list. A group with
 * several sounds is premixed, a group that others duck under is split into a heard copy and key
 * copies, and the ducked groups are compressed against those keys. A last amix with a limiter
 * joins the groups into [amix]. The group numbers appear in the labels, so the order of the sounds
 * changes the expected text.
 */
#include "render/mix.h"

#include <gtest/gtest.h>

#include "base/strings.h"

using namespace studio;

namespace {

// duck is the id of the track whose sound lowers this one; a duckDB of 0 gives the same ratio as
// 12.
Track audioTrack(std::string id, std::string duck = "", double duckDB = 0) {
    Track t;
    t.id = std::move(id);
    t.kind = "audio";
    t.volume = 1;
    t.duck = std::move(duck);
    t.duckDB = duckDB;
    return t;
}

}  // namespace

TEST(Mix, WorkedExample) {
    Project p;
    p.tracks = {audioTrack("A1"), audioTrack("A2"), audioTrack("A3", "A2", 12)};
    p.tracks[0].role = "clips";
    // A1 is group 0, A2 group 1 and A3 group 2. Only A3 has two sounds, so only it gets a premix,
    // [pt2]. A filter label can be read once, hence the asplit of s0: [gd1] is heard and [gs1_0]
    // drives the compressor.
    auto chains = mixTracks(p, "ac", "A1", {{"s0", "A2"}, {"s1", "A3"}, {"s2", "A3"}});
    EXPECT_EQ(join(chains, "; "),
              "[s1][s2]amix=inputs=2:duration=longest:normalize=0[pt2]; "
              "[s0]asplit=2[gd1][gs1_0]; "
              "[pt2][gs1_0]sidechaincompress=threshold=0.015:ratio=3.000:attack=15:release=400:knee=4:makeup=1[dk1_0]; "
              "[ac][gd1][dk1_0]amix=inputs=3:duration=first:normalize=0,alimiter=limit=0.95[amix]");
}

TEST(Mix, SoundsOnTheClipsTrackJoinTheFirstGroup) {
    Project p;
    p.tracks = {audioTrack("A1")};
    auto chains = mixTracks(p, "ac", "A1", {{"m0", "A1"}});
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0], "[ac][m0]amix=inputs=2:duration=longest:normalize=0[pt0]");
    // A single group still goes through the last amix, so the limiter and the [amix] label are
    // there in this case too.
    EXPECT_EQ(chains[1], "[pt0]amix=inputs=1:duration=first:normalize=0,alimiter=limit=0.95[amix]");

    // Without a clips track, sounds with no track join the clips' group too.
    chains = mixTracks(p, "ac", "", {{"m0", ""}, {"m1", "X"}});
    // An empty track id falls into group 0, while "X", which the project lacks, gets a group of
    // its own.
    EXPECT_EQ(join(chains, "; "),
              "[ac][m0]amix=inputs=2:duration=longest:normalize=0[pt0]; "
              "[pt0][m1]amix=inputs=2:duration=first:normalize=0,alimiter=limit=0.95[amix]");
}

TEST(Mix, DuckRatios) {
    struct Case {
        double db;
        std::string ratio;
    };
    // Up to 16 dB the ratios match 18 / (18 - dB): 6 gives 18 / 12 = 1.5 and 16 gives 18 / 2 = 9.
    // From 17 on the cases give 20, and zero or negative values fall back to 3.
    for (const auto& c : std::vector<Case>{{3, "1.200"},
                                           {6, "1.500"},
                                           {12, "3.000"},
                                           {16, "9.000"},
                                           {17, "20.000"},
                                           {30, "20.000"},
                                           {0, "3.000"},
                                           {-4, "3.000"}}) {
        Project p;
        p.tracks = {audioTrack("A1"), audioTrack("A2"), audioTrack("A3", "A2", c.db)};
        auto chains = mixTracks(p, "ac", "A1", {{"m0", "A2"}, {"m1", "A3"}});
        // Split, compressor and final mix; the ratio is looked up in the second, so the count must
        // hold first.
        ASSERT_EQ(chains.size(), 3u) << c.db;
        EXPECT_NE(chains[1].find(":ratio=" + c.ratio + ":"), std::string::npos) << c.db << ": " << chains[1];
    }
}

TEST(Mix, NoDuckingWithoutASoundingKey) {
    Project p;
    p.tracks = {audioTrack("A1"), audioTrack("A2", "A4"), audioTrack("A3", "A3"), audioTrack("A4")};
    // A2 ducks under A4, which has no sound here; A3 names itself; "Z" is no
    // track of the project: all of them are mixed and none is ducked.
    auto chains = mixTracks(p, "ac", "A1", {{"m0", "A2"}, {"m1", "A3"}, {"m2", "Z"}});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0], "[ac][m0][m1][m2]amix=inputs=4:duration=first:normalize=0,alimiter=limit=0.95[amix]");
}

TEST(Mix, OneKeyDucksTwoTracksInGroupOrder) {
    Project p;
    // The project's own track order does not matter: the sounds' order does.
    p.tracks = {audioTrack("A4", "A2", 6), audioTrack("A1"), audioTrack("A3", "A2", 16), audioTrack("A2")};
    // The groups are the clips 0, A3 1, A2 2 and A4 3. The key A2 is split in three, one copy
    // heard and one for each ducked track; the second number in dk2_0 and dk2_1 counts those
    // tracks, A3 with 16 dB and then A4 with 6.
    auto chains = mixTracks(p, "ac", "A1", {{"m0", "A3"}, {"m1", "A2"}, {"m2", "A4"}});
    EXPECT_EQ(join(chains, "; "),
              "[m1]asplit=3[gd2][gs2_0][gs2_1]; "
              "[m0][gs2_0]sidechaincompress=threshold=0.015:ratio=9.000:attack=15:release=400:knee=4:makeup=1[dk2_0]; "
              "[m2][gs2_1]sidechaincompress=threshold=0.015:ratio=1.500:attack=15:release=400:knee=4:makeup=1[dk2_1]; "
              "[ac][dk2_0][gd2][dk2_1]amix=inputs=4:duration=first:normalize=0,alimiter=limit=0.95[amix]");
}

TEST(Mix, AKeyDuckedEarlierIsSplitAfterItsDucking) {
    Project p;
    // A3 ducks under A2, and A2 itself ducks under A1 (the clips).
    p.tracks = {audioTrack("A1"), audioTrack("A2", "A1", 12), audioTrack("A3", "A2", 12)};
    // The split of A2 reads [dk0_0], not [m0], so A3 is ducked by A2 as it is heard, already
    // lowered under the clips. This needs the chains of A2's ducking to come before its split.
    auto chains = mixTracks(p, "ac", "A1", {{"m0", "A2"}, {"m1", "A3"}});
    EXPECT_EQ(join(chains, "; "),
              "[ac]asplit=2[gd0][gs0_0]; "
              "[m0][gs0_0]sidechaincompress=threshold=0.015:ratio=3.000:attack=15:release=400:knee=4:makeup=1[dk0_0]; "
              "[dk0_0]asplit=2[gd1][gs1_0]; "
              "[m1][gs1_0]sidechaincompress=threshold=0.015:ratio=3.000:attack=15:release=400:knee=4:makeup=1[dk1_0]; "
              "[gd0][gd1][dk1_0]amix=inputs=3:duration=first:normalize=0,alimiter=limit=0.95[amix]");
}
