#include "gen/providers.h"

#include <gtest/gtest.h>

#include <set>

using namespace studio;

// Every model of the catalogue is served by its own row (a provider without
// one would be sent to Sand.AI), every row can create, poll, download and
// test, and each job's interface word leads back to the row that made it.
TEST(ProviderTable, EveryModelHasItsRowAndEveryRowItsEntries) {
    for (const VideoModel& m : builtinModels("", 0.08)) {
        EXPECT_EQ(providerOf(m.provider).word, m.provider) << m.id;
    }
    std::set<std::string_view> words, apis;
    for (const Provider& p : providers()) {
        EXPECT_TRUE(words.insert(p.word).second) << p.word;
        EXPECT_FALSE(p.label.empty()) << p.word;
        EXPECT_TRUE(p.key && p.readGate && p.readGap && p.api && p.create && p.poll && p.download && p.test) << p.word;
        for (GenerateInput in : {GenerateInput{.mode = "refs"}, GenerateInput{.mode = "frames"}}) {
            Job j;
            j.api = std::string(p.api(in));
            EXPECT_EQ(providerOfJob(j).word, p.word) << j.api;
        }
        for (std::string_view a : p.apis) {
            if (a.empty()) continue;
            EXPECT_TRUE(apis.insert(a).second) << a;
            Job j;
            j.api = std::string(a);
            EXPECT_EQ(providerOfJob(j).word, p.word) << a;
        }
        if (!p.auth.empty()) {
            EXPECT_EQ(providerOfAuth(p.auth), &p);
        }
    }
}

// What a word no row has reaches: Sand.AI, as the key test and the labels
// always treated it; no key for an empty fetchFile word.
TEST(ProviderTable, AnyOtherWordIsSandAI) {
    const std::pair<std::string_view, std::string_view> labels[] = {{"openrouter", "OpenRouter"},
                                                                    {"google", "Google AI Studio"},
                                                                    {"sand", "Sand.AI"},
                                                                    {"otro", "Sand.AI"},
                                                                    {"", "Sand.AI"}};
    for (auto [word, label] : labels) EXPECT_EQ(providerLabel(word), label) << word;
    for (std::string api : {"desconocida", ""}) {
        Job j;
        j.api = api;
        EXPECT_EQ(providerOfJob(j).word, "sand") << api;
    }
    for (std::string_view auth : {"", "otra"}) EXPECT_EQ(providerOfAuth(auth), nullptr) << auth;
}
