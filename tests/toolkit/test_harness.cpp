// The harness's own removals, which every test's fresh folder starts from: whatever a fault
// left in a folder, the next run finds the name free. Under Wine a Unix link whose target is
// gone is seen by no Windows function, yet it keeps its folder and its name taken.
#include <gtest/gtest.h>

#include <functional>

#include "cli_harness.h"

namespace {

// A Unix link at `link` to `target`, shown once Windows sees it (through its live target).
bool makeUnixLinkTo(const std::string& link, const std::string& target)
{
    if (!runUnix(L"Z:\\bin\\ln", "/bin/ln -s " + unixPath(target) + " " + unixPath(link)))
        return false;
    for (int i = 0; i < 400 && !exists(link); ++i)
        Sleep(5);
    return exists(link);
}

// The name can be made again: nothing, seen or unseen, holds it.
bool nameIsFree(const std::string& path)
{
    if (!CreateDirectoryW(wide(path).c_str(), nullptr))
        return false;
    RemoveDirectoryW(wide(path).c_str());
    return true;
}

}  // namespace

TEST(Harness, RemovalsTakeLinksAloneEvenWhenTheirTargetIsGone)
{
    const std::string base = freshFolder("harness-links");
    const std::string outside = freshFolder("harness-outside");
    writeFile(outside + "\\keep.txt", "kept");
    const auto goneFolder = [&](const std::string& link) {
        const std::string target = link + "-target";
        CreateDirectoryW(wide(target).c_str(), nullptr);
        const bool made = makeUnixLinkTo(link, target);
        RemoveDirectoryW(wide(target).c_str());
        return made;
    };
    const auto goneFile = [&](const std::string& link) {
        const std::string target = link + "-target.txt";
        writeFile(target, "gone");
        const bool made = makeUnixLinkTo(link, target);
        DeleteFileW(wide(target).c_str());
        return made;
    };
    const auto toOutside = [&](const std::string& link) { return makeUnixLinkTo(link, outside); };
    const auto toOutsideFile = [&](const std::string& link) {
        return makeUnixLinkTo(link, outside + "\\keep.txt");
    };
    const struct {
        const char* label;
        bool inFolder;  // the link in a folder of its own, which is removed; else the link itself
        std::function<bool(const std::string&)> makeLink;
        std::function<void(const std::string&)> remove;
    } rows[] = {
        { "a folder holding a link to a folder that is gone", true, goneFolder, removeTree },
        { "a folder holding a link to a file that is gone", true, goneFile, removeTree },
        { "a link to a folder that is gone, by removeTree", false, goneFolder, removeTree },
        { "a link to a folder that is gone, by removeUnixLink", false, goneFolder, removeUnixLink },
        { "a link to a file that is gone, by removeUnixLink", false, goneFile, removeUnixLink },
        { "a folder holding a link to a folder outside", true, toOutside, removeTree },
        { "a link to a folder outside, by removeUnixLink", false, toOutside, removeUnixLink },
        { "a link to a file outside, by removeUnixLink", false, toOutsideFile, removeUnixLink },
    };
    int n = 0;
    for (const auto& row : rows) {
        const std::string removed = base + "\\row" + std::to_string(++n);
        if (row.inFolder)
            CreateDirectoryW(wide(removed).c_str(), nullptr);
        ASSERT_TRUE(row.makeLink(row.inFolder ? removed + "\\link" : removed)) << row.label << ": no link made";
        row.remove(removed);
        EXPECT_TRUE(nameIsFree(removed)) << row.label << ": the name is still taken";
        EXPECT_EQ("kept", readFile(outside + "\\keep.txt")) << row.label << ": removed through the link";
    }
    removeTree(base);
    removeTree(outside);
    EXPECT_TRUE(nameIsFree(base)) << "the rows' folder is still there";
}
