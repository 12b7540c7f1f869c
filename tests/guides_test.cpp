// Every figure a guide prints beside its command is what the command prints now. A guide
// shows a run as a block of "$ COMMAND" lines, each followed by what it prints, or as a
// block of one command followed by a block of text; a line "..." stands for lines left
// out. The commands run from the top folder of the kit with the built programs, those of
// the Chinese guides (docs/zh_CN/) with OS_EXPERIMENTS_LANG=zh, as they tell the reader.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

struct figure {
    std::string guide, command;
    e2e::Lines shown; // in order, "..." lines dropped
    bool chinese;     // a guide of docs/zh_CN/
};

// The blocks of a guide: their language (after the opening ```) and their lines.
static std::vector<std::pair<std::string, e2e::Lines>> blocks_of(const std::string &text) {
    std::vector<std::pair<std::string, e2e::Lines>> blocks;
    bool inside = false;
    for (const std::string &line : e2e::lines_of(text)) {
        if (line.rfind("```", 0) == 0) {
            if (!inside) blocks.push_back({line.substr(3), {}});
            inside = !inside;
        } else if (inside) {
            blocks.back().second.push_back(line);
        }
    }
    return blocks;
}

// The guides, English and Chinese.
static std::vector<fs::path> guides() {
    std::vector<fs::path> found;
    for (const char *folder : {SOURCE_DIR "/docs", SOURCE_DIR "/docs/zh_CN"})
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".md") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

static std::vector<figure> figures() {
    std::vector<figure> all;
    for (const fs::path &path : guides()) {
        const bool chinese = path.parent_path().filename() == "zh_CN";
        std::string guide =
            chinese ? "zh_CN/" + path.filename().string() : path.filename().string();
        auto blocks = blocks_of(e2e::read_file(path));
        auto add = [&](const std::string &command, const e2e::Lines &lines) {
            if (command.find("build/bin/") == std::string::npos) return; // not the kit's
            figure f{guide, command, {}, chinese};
            for (const std::string &line : lines)
                if (line != "...") f.shown.push_back(line);
            all.push_back(f);
        };
        for (size_t k = 0; k < blocks.size(); k++) {
            const auto &[language, lines] = blocks[k];
            if (language.empty()) {
                for (size_t at = 0; at < lines.size(); at++) {
                    if (lines[at].rfind("$ ", 0) != 0) continue;
                    size_t end = at + 1;
                    while (end < lines.size() && lines[end].rfind("$ ", 0) != 0) end++;
                    add(lines[at].substr(2),
                        e2e::Lines(lines.begin() + (long)at + 1, lines.begin() + (long)end));
                }
            } else if (language == "sh" && lines.size() == 1 && k + 1 < blocks.size() &&
                       blocks[k + 1].first == "text") {
                add(lines[0], blocks[k + 1].second);
            }
        }
    }
    return all;
}

// The lines the guide shows are lines of the output, in the same order.
static std::string first_not_shown(const e2e::Lines &shown, const e2e::Lines &printed) {
    size_t at = 0;
    for (const std::string &line : shown) {
        while (at < printed.size() && printed[at] != line) at++;
        if (at == printed.size()) return line;
        at++;
    }
    return "";
}

// The command with the programs this build made: "build/bin/" (after any "../") is their
// folder.
static std::string with_built_programs(std::string command) {
    const std::string folder = "build/bin/", built = std::string(PROGRAM_DIR) + "/";
    for (size_t at, from = 0; (at = command.find(folder, from)) != std::string::npos;) {
        size_t start = at;
        while (start >= 3 && command.compare(start - 3, 3, "../") == 0) start -= 3;
        command.replace(start, at + folder.size() - start, built);
        from = start + built.size();
    }
    return command;
}

TEST(Guides, EveryFigureBesideItsCommandIsWhatItPrintsNow) {
    std::vector<figure> all = figures();
    EXPECT_GE(all.size(), 5u); // the guides' figures were found at all
    for (const figure &f : all) {
        SCOPED_TRACE(f.guide + ": " + f.command);
        std::string command = with_built_programs(f.command);
        e2e::Options options;
        options.args = {"-c", command};
        options.cwd = SOURCE_DIR;
        if (f.chinese) options.env = {"OS_EXPERIMENTS_LANG=zh"};
        e2e::Result r = e2e::run("/bin/bash", options);
        EXPECT_EQ(first_not_shown(f.shown, e2e::lines_of(r.out + r.err)), "")
            << "not printed, or not in this order; the command prints:\n"
            << r.out << r.err;
    }
}

// Every Markdown file of the kit, as a CommonMark renderer shows it: no asterisk left over
// outside code, the mark of emphasis that did not close (after full-width punctuation an
// asterisk followed by a letter opens nothing). The handouts' texts are read as made.
TEST(Guides, EveryMarkdownFileRendersWithNoStrayEmphasis) {
    ASSERT_TRUE(fs::exists("/usr/bin/cmark")) << "cmark (Debian's package cmark) is missing";
    int read = 0;
    for (auto entry = fs::recursive_directory_iterator(SOURCE_DIR);
         entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().filename();
        const bool texts = entry->path().parent_path().filename() == "handouts";
        if (entry->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->path().extension() != ".md" || (texts && name != "README.md")) continue;
        e2e::Options options;
        options.args = {entry->path().string()};
        e2e::Result html = e2e::run("/usr/bin/cmark", options);
        ASSERT_EQ(html.status, 0) << entry->path() << html.err;
        std::string text = html.out;
        for (auto [open, close] : {std::pair{"<pre", "</pre>"}, std::pair{"<code>", "</code>"}})
            for (size_t at; (at = text.find(open)) != std::string::npos;)
                text.erase(at, text.find(close, at) + strlen(close) - at);
        for (const std::string &line : e2e::lines_of(text))
            EXPECT_EQ(line.find('*'), std::string::npos) << entry->path() << ": " << line;
        read++;
    }
    EXPECT_GE(read, 20);
}

// The commands of a guide, in order: every line of its sh blocks and every "$ " line,
// without a comment at its end (which each guide writes in its own language).
static e2e::Lines commands_of(const fs::path &guide) {
    e2e::Lines commands;
    for (const auto &[language, lines] : blocks_of(e2e::read_file(guide)))
        for (const std::string &line : lines) {
            std::string command;
            if (language == "sh")
                command = line;
            else if (language.empty() && line.starts_with("$ "))
                command = line.substr(2);
            else
                continue;
            const size_t comment = command.find("  # ");
            if (comment != std::string::npos) command.erase(comment);
            while (command.ends_with(" ")) command.pop_back();
            commands.push_back(command);
        }
    return commands;
}

// Each subject's guide in Chinese runs the same commands as the English one, in the same
// order, so that a class reads either and types the same lines.
TEST(Guides, TheChineseGuidesHoldTheEnglishOnesCommands) {
    int compared = 0;
    for (const auto &entry : fs::directory_iterator(SOURCE_DIR "/docs/zh_CN")) {
        const fs::path english = fs::path(SOURCE_DIR "/docs") / entry.path().filename();
        ASSERT_TRUE(fs::exists(english)) << entry.path();
        EXPECT_EQ(commands_of(entry.path()), commands_of(english)) << entry.path();
        compared++;
    }
    for (const char *subject : {"paging", "deadlock", "processes", "pipes", "memory", "scheduling",
                                "synchronisation", "allocation", "translation", "disks"})
        EXPECT_TRUE(fs::exists(std::string(SOURCE_DIR "/docs/zh_CN/") + subject + ".md"))
            << subject << " has no guide in Chinese";
    EXPECT_GE(compared, 6);
}
