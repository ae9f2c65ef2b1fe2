// The tool as a user gets it: installed with `cmake --install`, or from the
// Debian package, with its manual page.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"
#include "tool_under_test.h"

namespace vexlo::testing {
namespace {

// A message without its line ending.
std::string one_line(const std::string& message) { return message.substr(0, message.size() - 1); }

// Every outcome message, as the manual page must quote it (a value shown as
// 'value').
const std::vector<std::string> outcome_messages = {
    one_line(not_found_in_source),    one_line(not_found_in_destination), one_line(too_few_in_source),
    one_line(too_few_in_destination), one_line(not_written("value")),     one_line(written("value")),
};

class Installation : public ScratchFolder {
 protected:
  // Checks that an installed tree under root runs and reads its manual.
  static void expect_working_install(const std::filesystem::path& root) {
    const ProgramRun run = run_program((root / "bin/vexlo").string(), {});
    EXPECT_TRUE(run.out.starts_with(expected_banner() + "Usage: Vexlo fromfile tofile")) << run.out;
    EXPECT_EQ(run.exit_status, 1);
    // man -M: look the page up the way `man vexlo` does, in this tree only.
    const ProgramRun manual = run_program("env", {"MANWIDTH=250", "man", "-M", (root / "share/man").string(), "vexlo"});
    EXPECT_EQ(manual.exit_status, 0) << manual.err;
    EXPECT_NE(manual.out.find("vexlo - copy one parameter between profile files"), std::string::npos);
  }
};

TEST_F(Installation, TheManualPageRendersWithoutWarningAndQuotesEveryMessage) {
  // A wide page, so that no message is broken across lines.
  const ProgramRun run = run_program("env", {"MANWIDTH=250", "man", "--warnings", "-l", generated_manual_page});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "") << "no warning from groff";
  for (const char* heading :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "FILE RULES", "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_NE(run.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
  }
  for (const std::string& message : outcome_messages) {
    EXPECT_NE(run.out.find(message), std::string::npos) << message;
  }
  EXPECT_NE(run.out.find("vexlo ref.ini pool.ini Paths DataDir 2"), std::string::npos);
}

TEST_F(Installation, CmakeInstallPutsTheToolAndItsManualUnderAnyPrefix) {
  const std::filesystem::path prefix = folder / "prefix with space";
  const ProgramRun run = run_program(cmake_command, {"--install", build_tree, "--prefix", prefix.string()});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "bin/vexlo"));
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share/man/man1/vexlo.1.gz"));
  expect_working_install(prefix);
}

// The package cpack makes of a build tree in `into` with `generator`, its
// name ending in `suffix`; "" when it fails.
std::string pack_package(const std::string& tree, const std::filesystem::path& into, const std::string& generator,
                         const std::string& suffix) {
  // A fixed date for every file's time, as a release build sets it.
  const ProgramRun packed = run_program("env", {"SOURCE_DATE_EPOCH=1765540800", cpack_command, "-G", generator,
                                                "--config", tree + "/CPackConfig.cmake", "-B", into.string()});
  EXPECT_EQ(packed.exit_status, 0) << packed.out << packed.err;
  for (const std::string& name : entries_of(into)) {
    if (name.ends_with(suffix)) {
      return (into / name).string();
    }
  }
  return "";
}

// The Debian package cpack makes of a build tree in `into`; "" when it fails.
std::string pack_debian_package(const std::string& tree, const std::filesystem::path& into) {
  return pack_package(tree, into, "DEB", ".deb");
}

TEST_F(Installation, TheDebianPackageHoldsTheToolAndItsManual) {
  if (const std::string reason = program_missing("dpkg-deb", "dpkg"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const std::string package = pack_debian_package(build_tree, folder);
  ASSERT_FALSE(package.empty());

  const ProgramRun contents = run_program("dpkg-deb", {"-c", package});
  EXPECT_NE(contents.out.find(" ./usr/bin/vexlo\n"), std::string::npos) << contents.out;
  EXPECT_NE(contents.out.find(" ./usr/share/man/man1/vexlo.1.gz\n"), std::string::npos) << contents.out;
  EXPECT_NE(contents.out.find(" ./usr/share/doc/vexlo/copyright\n"), std::string::npos) << contents.out;
  EXPECT_NE(contents.out.find(" ./usr/share/doc/vexlo/changelog.gz\n"), std::string::npos) << contents.out;

  const ProgramRun fields = run_program("dpkg-deb", {"-f", package, "Package", "Version", "Maintainer", "Depends"});
  EXPECT_NE(fields.out.find("Package: vexlo\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Version: 1.0.0.1\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Maintainer: The Vexlo developers <"), std::string::npos) << fields.out;
  // Computed by dpkg-shlibdeps from the binary: at least the C library.
  EXPECT_NE(fields.out.find("Depends: "), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libc6 (>= "), std::string::npos) << fields.out;

  const std::filesystem::path root = folder / "root";
  ASSERT_EQ(run_program("dpkg-deb", {"-x", package, root.string()}).exit_status, 0);
  expect_working_install(root / "usr");
  // The licence, in Debian's machine-readable form.
  const std::string copyright = read_bytes(root / "usr/share/doc/vexlo/copyright");
  EXPECT_TRUE(copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_NE(copyright.find("\nLicense: Expat\n Permission is hereby granted"), std::string::npos) << copyright;
}

TEST_F(Installation, TheDebianPackageSatisfiesLintian) {
  if (const std::string reason = program_missing("lintian", "lintian"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const std::string package = pack_debian_package(build_tree, folder);
  ASSERT_FALSE(package.empty());
  const ProgramRun checked =
      run_program("lintian", {"--fail-on", "error,warning", "--tag-display-limit", "0", package});
  EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
}

// Two builds of the same sources with `options`, in two folders, pack into
// the same bytes: the package can be rebuilt and checked by anyone.
void expect_two_builds_pack_identically(const std::filesystem::path& folder, const std::string& option,
                                        const std::string& generator, const std::string& suffix) {
  std::vector<std::string> packages;
  for (const char* name : {"first", "second"}) {
    const std::string tree = (folder / name).string();
    const ProgramRun configured =
        run_program(cmake_command,
                    {"-S", source_tree, "-B", tree, "-DCMAKE_BUILD_TYPE=Release", "-DVEXLO_BUILD_TESTS=OFF", option});
    ASSERT_EQ(configured.exit_status, 0) << configured.out << configured.err;
    const ProgramRun built = run_program(cmake_command, {"--build", tree, "--parallel", "2"});
    ASSERT_EQ(built.exit_status, 0) << built.out << built.err;
    const std::filesystem::path packed = folder / (std::string(name) + "-package");
    std::filesystem::create_directory(packed);
    packages.push_back(read_bytes(pack_package(tree, packed, generator, suffix)));
    ASSERT_FALSE(packages.back().empty());
  }
  EXPECT_TRUE(packages[0] == packages[1]) << "the two packages differ";
}

TEST_F(Installation, TwoReleaseBuildsPackIdentically) {
  if (const std::string reason = program_missing("dpkg-deb", "dpkg"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  expect_two_builds_pack_identically(folder, "-DVEXLO_STATIC_CXX_RUNTIME=ON", "DEB", ".deb");
}

TEST_F(Installation, TwoStaticBuildsPackIdentically) {
  expect_two_builds_pack_identically(folder, "-DVEXLO_STATIC=ON", "TGZ", ".tar.gz");
}

// The static build's archive, as a user downloads it: the tool, its manual,
// the front page and the licence, and a tool that needs no library at all.
TEST_F(Installation, TheStaticArchiveHoldsAToolThatLoadsNoLibrary) {
  if (std::string(static_build).empty()) {
    GTEST_SKIP() << "configure with VEXLO_STATIC_BUILD to check the static build's archive";
  }
  const std::string top = "vexlo-1.0.0.1-linux-x86_64";
  const std::string archive = std::string(static_build) + "/" + top + ".tar.gz";
  const ProgramRun listed = run_program("tar", {"-tzf", archive});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  for (const char* file :
       {"/bin/vexlo", "/share/man/man1/vexlo.1.gz", "/share/doc/vexlo/README.md", "/share/doc/vexlo/LICENSE"}) {
    EXPECT_NE(listed.out.find("\n" + top + file + "\n"), std::string::npos) << file << " in\n" << listed.out;
  }

  ASSERT_EQ(run_program("tar", {"-xzf", archive, "-C", folder.string()}).exit_status, 0);
  const std::filesystem::path root = folder / top;
  const ProgramRun dynamic =
      run_program(readelf_command, {"--dynamic", "--program-headers", (root / "bin/vexlo").string()});
  EXPECT_NE(dynamic.out.find("There is no dynamic section in this file."), std::string::npos) << dynamic.out;
  EXPECT_EQ(dynamic.out.find("INTERP"), std::string::npos) << "no program loader named";
  expect_working_install(root);
  EXPECT_EQ(read_bytes(root / "share/doc/vexlo/LICENSE"), read_bytes(std::filesystem::path(source_tree) / "LICENSE"));
}

}  // namespace
}  // namespace vexlo::testing
