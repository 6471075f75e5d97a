// tarnis-run --input as separate processes: exit codes, exports, resuming after a kill or a stop, one output per
// process, a browser workflow over many pages, and the README's GNU parallel, Kubernetes and Nomad recipes.
#include "core/engine/BatchTask.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "engine/BatchRun.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "files/FileIO.h"
#include "support/TestSupport.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "core/engine/FixtureTasks.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <set>

using namespace tarnis;
using test::buildBatchTask;
using test::kBatchTaskId;
using test::readLines;
using test::rowsCsv;
using test::withoutDurations;

namespace {

// What one finished tarnis-run left behind. Runner::run fills it as an aggregate in the order exit
// code, standard output, standard error, so the order of the fields matters.
struct Process {
    int exitCode = -1;
    std::string out;
    std::string error;
};

// The batch task saved in a fresh application directory, run by tarnis-run processes.
struct Runner {
    // The folder given to --app-dir. Inputs, outputs and exports of the tests are put under it
    // too, so paths are built with dir.file().
    test::TempAppDir dir;

    // The tasks folder is made first because the task file is then written into it. The file is
    // named by kBatchTaskId with the ending .tsk, which is how later tests find it again.
    Runner()
    {
        QDir().mkpath(QString::fromStdString(dir.file("tasks")));
        buildBatchTask()->toFile(dir.file("tasks"));
    }
    // The arguments that pick the application folder and the task. run() puts them in front of a
    // test's own arguments, and tests that must watch or stop a live process start their QProcess
    // with them directly.
    QStringList base() const
    {
        return {"--app-dir", QString::fromStdString(dir.path()), "--task", kBatchTaskId};
    }
    // Blocks until the process ends or timeoutMs has passed. Both output channels are read only
    // afterwards, which cannot stall the process because QProcess collects them while it waits.
    // The checks are EXPECT and not ASSERT, since ASSERT can only be used in a function that
    // returns nothing.
    Process run(const QStringList& arguments, int timeoutMs = 60000) const
    {
        QProcess process;
        process.start(QString::fromUtf8(TARNIS_RUN_PATH), base() + arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
    }
    // Writes the text under the application folder and returns the full path, ready to be passed
    // as an argument. Using a name twice replaces the earlier file.
    QString input(const std::string& name, const std::string& text) const
    {
        writeTextFileAtomically(dir.file(name), text);
        return QString::fromStdString(dir.file(name));
    }
};

} // namespace

// Four exit codes are told apart: 0 when every row ended, 1 when a row failed, 3 when a row ran
// over its time, and 2 when the options or the input are refused before a row runs.
TEST(BatchRunProcess, exitCodesTellHowTheRowsWent)
{
    Runner runner;
    const QString good = runner.input("good.csv", rowsCsv(3, 0));
    const QString mixed = runner.input("mixed.csv", "因子\n1\nx\n");
    // The middle row waits 2500 ms against the 1 s of --timeout, while its neighbours wait 0. One
    // row of three is therefore over its time wherever it is placed between quick ones.
    const QString slow = runner.input("slow.csv", "等待,名称\n0,快\n2500,慢\n0,又快\n");
    // The messages are matched as fragments of standard error. The missing input is made by adding
    // a suffix to a path that does exist, so the folder is there and only the file is not.
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* says; // on standard error
    } cases[] = {
        {"all ended", {"--input", good}, 0, "完成 3 行"},
        {"some failed", {"--input", mixed}, 1, "失败 1 行"},
        {"a row over its time", {"--input", slow, "--timeout", "1"}, 3, "其中超时 1 行"},
        {"shard out of range", {"--input", good, "--shard", "2/2"}, 2, "--shard"},
        {"resume without output", {"--input", good, "--resume"}, 2, "--output"},
        {"batch option alone", {"--key", "id"}, 2, "--input"},
        {"with --save", {"--input", good, "--save"}, 2, "--save"},
        {"missing input", {"--input", runner.input("x.txt", "") + "-gone.csv"}, 2, "输入文件不存在"},
        {"unknown emit", {"--input", good, "--emit", "计数,无此名"}, 2, "无此名"},
    };
    for (const auto& c : cases) {
        const Process process = runner.run(c.arguments);
        EXPECT_EQ(process.exitCode, c.exitCode) << c.name << "\n" << process.error;
        EXPECT_NE(process.error.find(c.says), std::string::npos) << c.name << "\n" << process.error;
        // Without --output the row results go to standard output, so an empty one shows that a
        // refused command line produced no row.
        if (c.exitCode == 2) {
            EXPECT_TRUE(process.out.empty()) << c.name;
        }
    }
    // The row over its time is told as such, and the rows after it run.
    const Process timed = runner.run({"--input", slow, "--timeout", "1", "--emit", "名称"});
    std::vector<std::string> states;
    // Standard output holds one JSON object per line. The part after the last line break is empty
    // and has to be skipped, as parsing it would throw.
    for (const auto& line : QString::fromStdString(timed.out).split('\n', Qt::SkipEmptyParts))
        states.push_back(Value::parse(line.toStdString())["state"].get<std::string>());
    EXPECT_EQ(states, (std::vector<std::string> {"ended", "timeout", "ended"}));
}

TEST(BatchRunProcess, tablesGatherOverTheRowsAndAreExportedAtTheEnd)
{
    Runner runner;
    const QString input = runner.input("rows.csv", rowsCsv(5, 0));
    const QString exported = QString::fromStdString(runner.dir.file("export"));
    // No --output is given, so the exported table is the only file this run is asked to write.
    const Process process = runner.run({"--input", input, "--key", "id", "--export", exported});
    ASSERT_EQ(process.exitCode, 0) << process.error;
    // The export folder gets a file named after the table, with one record per line. Five rows
    // that each add a record therefore give five line breaks, and the name from row 5 shows that
    // the last row was gathered as well.
    const std::string table = readTextFile(runner.dir.file("export/结果.jsonl"));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5);
    EXPECT_NE(table.find("第5行"), std::string::npos);
    // Stored variables are not changed by a batch: the task file is not written.
    EXPECT_EQ(readTextFile(runner.dir.file(std::string("tasks/") + kBatchTaskId + ".tsk")).find("第1行"),
        std::string::npos);
}

TEST(BatchRunProcess, resumeAfterAKillRunsEveryRowOnce)
{
    Runner runner;
    constexpr int kRows = 60;
    // Sixty rows that wait 40 ms each need at least 2.4 s, which leaves time to kill the process
    // between its tenth line and its last.
    const QString input = runner.input("rows.csv", rowsCsv(kRows, 40));
    const QString output = QString::fromStdString(runner.dir.file("out.jsonl"));
    // The same arguments serve both runs. On the first there is no output file yet, so --resume
    // has nothing to skip and the batch starts at row 1.
    const QStringList arguments {"--input", input, "--key", "id", "--output", output, "--resume", "--emit", "名称"};

    QProcess first;
    first.start(QString::fromUtf8(TARNIS_RUN_PATH), runner.base() + arguments);
    ASSERT_TRUE(first.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    // Counts line breaks and not lines, so a line still being written is left out. An output file
    // that does not exist yet counts as 0.
    auto linesSoFar = [&] {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    // Ends at ten lines, after 30 s, or when the process has stopped by itself.
    // waitForFinished(20) is the pause between two looks and also lets QProcess notice that the
    // process ended.
    while (linesSoFar() < 10 && waited.elapsed() < 30000 && first.state() == QProcess::Running)
        first.waitForFinished(20);
    // On Unix this is SIGKILL, which a process cannot catch: it gets no chance to finish its row
    // or tidy up, and the second run has to cope with whatever it left.
    first.kill();
    first.waitForFinished(10000);
    const auto before = readLines(output.toStdString());
    ASSERT_GE(before.size(), 10u);
    ASSERT_LT(before.size(), static_cast<std::size_t>(kRows)) << "the kill came too late to test anything";

    const Process second = runner.run(arguments);
    ASSERT_EQ(second.exitCode, 0) << second.error;
    // The number of rows reported as skipped has to equal the lines found after the kill. A lower
    // number would mean rows run twice, a higher one rows lost.
    EXPECT_NE(second.error.find("跳过已有结果的 " + std::to_string(before.size()) + " 行"), std::string::npos)
        << second.error;
    const auto after = readLines(output.toStdString());
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kRows));
    // A failed insert means a key was written by both runs. Together with the line count of 60
    // this proves that each row has exactly one result. The lines of the first run must also keep
    // their places, because resuming appends and does not rewrite.
    std::set<std::string> keys;
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_TRUE(keys.insert(after[i]["key"].get<std::string>()).second) << "twice: " << after[i].dump();
        if (i < before.size()) {
            EXPECT_EQ(after[i], before[i]) << "a line of the first run changed";
        }
    }
}

// The README's recipe for one machine: four shards of one input under GNU parallel give the lines one process
// gives, in some order.
TEST(BatchRunProcess, gnuParallelShardsGiveTheLinesOfOneProcess)
{
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    ASSERT_FALSE(parallel.isEmpty()) << "GNU parallel is not installed (scripts/install-deps.sh installs it)";
    Runner runner;
    // 41 divides by neither 4 nor 5, so the shards are uneven. With four, shard 1 gets rows 1, 5,
    // up to 41, which is 11 rows, and the others get 10.
    const QString input = runner.input("rows.csv", rowsCsv(41, 0));
    const std::string parts = runner.dir.file("parts");
    // Only the parent folder is made here. The subfolder of each recipe is left to tarnis-run,
    // which has to create the folder of its --output file.
    QDir().mkpath(QString::fromStdString(parts));

    const Process whole = runner.run({"--input", input, "--key", "id", "--output",
        QString::fromStdString(runner.dir.file("whole.jsonl"))});
    ASSERT_EQ(whole.exitCode, 0) << whole.error;

    // The one-machine recipe, and the ssh recipe with this machine as its only host (":" runs without ssh).
    writeTextFileAtomically(runner.dir.file("hosts.txt"), "2/:\n");
    // The shards number must agree with both the seq range and the divisor in the command: seq 0 3
    // goes with {}/4 and 4. parallel puts the same index into the shard and into the name of the
    // part file.
    const struct {
        const char* name;
        const char* command;
        int shards;
    } recipes[] = {
        {"jobs", "seq 0 3 | parallel --will-cite --jobs 4 \"$RUN\" --app-dir \"$APP\" --task \"$TASK\" "
                 "--input \"$INPUT\" --key id --shard {}/4 --output \"$OUT\"/part-{}.jsonl", 4},
        {"sshloginfile", "seq 0 4 | parallel --will-cite --sshloginfile hosts.txt --jobs 2 \"$RUN\" --app-dir \"$APP\" "
                         "--task \"$TASK\" --input \"$INPUT\" --key id --shard {}/5 --output \"$OUT\"/part-{}.jsonl", 5},
    };
    const auto single = readLines(runner.dir.file("whole.jsonl"));
    ASSERT_EQ(single.size(), 41u);
    for (const auto& recipe : recipes) {
        const std::string out = parts + "/" + recipe.name;
        QProcess shell;
        // The second recipe names hosts.txt without a folder, so the shell has to start where that
        // file was written.
        shell.setWorkingDirectory(QString::fromStdString(runner.dir.path()));
        // Starts from the system environment so that PATH still leads to seq and parallel. The
        // paths go in as variables that the recipe quotes, which keeps them whole even with a
        // space in them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RUN", QString::fromUtf8(TARNIS_RUN_PATH));
        environment.insert("APP", QString::fromStdString(runner.dir.path()));
        environment.insert("TASK", kBatchTaskId);
        environment.insert("INPUT", input);
        environment.insert("OUT", QString::fromStdString(out));
        shell.setProcessEnvironment(environment);
        shell.start("/bin/sh", {"-c", QString::fromUtf8(recipe.command)});
        ASSERT_TRUE(shell.waitForFinished(120000)) << recipe.name;
        // GNU parallel returns the number of jobs that failed, so 0 means that every shard ended
        // with exit code 0.
        ASSERT_EQ(shell.exitCode(), 0) << recipe.name << "\n" << shell.readAllStandardError().toStdString();
        std::vector<Value> sharded;
        for (int i = 0; i < recipe.shards; ++i) {
            const auto part = readLines(out + "/part-" + std::to_string(i) + ".jsonl");
            EXPECT_FALSE(part.empty()) << recipe.name << " shard " << i;
            // A row belongs to the shard equal to its number modulo the shard count. Of four
            // shards, row 5 goes to part-1 and row 4 to part-0.
            for (const auto& line : part)
                EXPECT_EQ(line["row"].get<int>() % recipe.shards, i) << recipe.name;
            sharded.insert(sharded.end(), part.begin(), part.end());
        }
        // The joined parts begin with rows 4, 8 and 12 and the single run with 1, 2 and 3, so this
        // relies on withoutDurations leaving out the order of the lines as well as their run
        // times.
        EXPECT_EQ(withoutDurations(sharded), withoutDurations(single)) << recipe.name;
    }
}

namespace {

// The shard commands of the Kubernetes and Nomad recipes, run here with the paths of a temporary folder: the union
// of their outputs is what one process gives.
std::string recipe(const char* name)
{
    return readTextFile(std::string(TARNIS_FIXTURES_DIR) + "/../../packaging/batch/" + name);
}

// Replaces every occurrence from left to right and steps past the inserted text, so a replacement
// that contains the searched text is not replaced again. The searched text must not be empty: it
// would match everywhere and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Joins part-0 up to part-(shards - 1) by shard index, not by row number, so callers must compare
// the result without regard to order.
std::vector<Value> shardLines(const std::string& folder, int shards)
{
    std::vector<Value> lines;
    for (int i = 0; i < shards; ++i) {
        const auto part = readLines(folder + "/part-" + std::to_string(i) + ".jsonl");
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

} // namespace

TEST(BatchRunProcess, kubernetesAndNomadRecipesSplitTheInputAsOneProcessRunsIt)
{
    Runner runner;
    const std::string data = runner.dir.path();
    runner.input("rows.csv", rowsCsv(23, 0));
    const Process whole = runner.run({"--input", QString::fromStdString(data + "/rows.csv"), "--key", "id",
        "--output", QString::fromStdString(data + "/whole.jsonl")});
    ASSERT_EQ(whole.exitCode, 0) << whole.error;
    // Both recipes are measured against this one result, although they split the 23 rows into
    // different numbers of shards.
    const auto expected = withoutDurations(readLines(data + "/whole.jsonl"));

    // Kubernetes: the container's shell command, folded as YAML folds ">-", once per completion index.
    const std::string job = recipe("kubernetes-job.yaml");
    const std::size_t completionsAt = job.find("completions: ");
    ASSERT_NE(completionsAt, std::string::npos);
    // "completions: " has 13 characters, and stoi stops at the first character after the digits.
    // The shard count is thus taken from the recipe and not repeated here.
    const int completions = std::stoi(job.substr(completionsAt + 13));
    // The command is the text between the fold mark, whose 5 characters include its line break,
    // and the env: key after it. Searching for env: from argsAt keeps an earlier one from being
    // taken.
    const std::size_t argsAt = job.find("- >-\n");
    const std::size_t envAt = job.find("env:", argsAt);
    ASSERT_TRUE(argsAt != std::string::npos && envAt != std::string::npos);
    std::string command;
    // Each line loses its indentation and gets one space behind it. The last piece is only the
    // indentation before env:, so it adds nothing but a space.
    for (const auto& line : QString::fromStdString(job.substr(argsAt + 5, envAt - argsAt - 5)).split('\n'))
        command += line.trimmed().toStdString() + " ";
    // What the container mounts at /data becomes a folder of its own here. The input and the task
    // file are copied into it below, since the command looks for both there.
    command = replaced(command, "/data", data + "/k8s");
    QDir().mkpath(QString::fromStdString(data + "/k8s"));
    QFile::copy(QString::fromStdString(data + "/rows.csv"), QString::fromStdString(data + "/k8s/rows.csv"));
    QDir().mkpath(QString::fromStdString(data + "/k8s/tasks"));
    QFile::copy(QString::fromStdString(runner.dir.file(std::string("tasks/") + kBatchTaskId + ".tsk")),
        QString::fromStdString(data + "/k8s/tasks/" + kBatchTaskId + ".tsk"));
    for (int index = 0; index < completions; ++index) {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Kubernetes sets this variable in each pod of an indexed job. Setting it by hand, one
        // index after the other, stands for the pods.
        environment.insert("JOB_COMPLETION_INDEX", QString::number(index));
        environment.insert("TASK", kBatchTaskId);
        // The folder of tarnis-run goes in front of PATH, so a command that names the program
        // without a folder finds this build before an installed one.
        environment.insert("PATH", QFileInfo(QString::fromUtf8(TARNIS_RUN_PATH)).absolutePath() + ":"
                + environment.value("PATH"));
        shell.setProcessEnvironment(environment);
        shell.start("/bin/sh", {"-c", QString::fromStdString(command)});
        ASSERT_TRUE(shell.waitForFinished(60000));
        EXPECT_EQ(shell.exitCode(), 0) << command << "\n" << shell.readAllStandardError().toStdString();
    }
    EXPECT_EQ(withoutDurations(shardLines(data + "/k8s/out", completions)), expected);

    // Nomad: raw_exec runs the command with the job's arguments, no shell; one dispatch per shard.
    const std::string nomad = recipe("nomad-batch.nomad.hcl");
    const std::size_t listAt = nomad.find("args = [");
    const std::size_t listEnd = nomad.find("]", listAt);
    ASSERT_TRUE(listAt != std::string::npos && listEnd != std::string::npos);
    std::vector<std::string> arguments;
    // Walks over pairs of quotes: at is the opening one, close its partner, and the search goes on
    // behind close. When no quote is left, npos is not below listEnd and the loop ends. The list
    // must hold no escaped quote and no ], as either would cut it short.
    for (std::size_t at = nomad.find('"', listAt); at < listEnd; at = nomad.find('"', at + 1)) {
        const std::size_t close = nomad.find('"', at + 1);
        arguments.push_back(nomad.substr(at + 1, close - at - 1));
        at = close;
    }
    // Guards the parsing above: with too few arguments found, the recipe was not read as meant and
    // the runs below would prove nothing.
    ASSERT_GT(arguments.size(), 8u);
    constexpr int kDispatches = 3;
    for (int shard = 0; shard < kDispatches; ++shard) {
        QStringList args;
        // Each argument is copied, because the placeholders have to be there again for the next
        // shard. The closing brace in the searched text keeps the name ending in shard from
        // matching inside the one ending in shards.
        for (std::string argument : arguments) {
            argument = replaced(argument, "/srv/tarnis", data);
            argument = replaced(argument, "${NOMAD_META_task}", kBatchTaskId);
            argument = replaced(argument, "${NOMAD_META_shards}", std::to_string(kDispatches));
            argument = replaced(argument, "${NOMAD_META_shard}", std::to_string(shard));
            args << QString::fromStdString(argument);
        }
        QProcess process;
        // Runner::base() is left out on purpose of the check: the recipe's arguments have to be
        // complete by themselves.
        process.start(QString::fromUtf8(TARNIS_RUN_PATH), args);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString() << "\n"
                                         << process.readAllStandardError().toStdString();
    }
    // These parts lie in out, those of the Kubernetes run in k8s/out, so neither result can be
    // made up from the other's files.
    EXPECT_EQ(withoutDurations(shardLines(data + "/out", kDispatches)), expected);
}

// One web view serves every row: each row's page is loaded, waited for and read, and a row whose page cannot be
// reached fails without keeping the next one from reading its own.
TEST(BatchRunProcess, browserRowsEachReadTheirOwnPage)
{
    test::LoopbackServer server;
    // The word shown is the last part of the path, alpha for /page/alpha. A script adds it 200 ms
    // after it runs, so a row that reads its page without waiting for the element finds no text.
    server.handleAll([](const httplib::Request& request, httplib::Response& response) {
        const std::string word = request.path.substr(request.path.rfind('/') + 1);
        response.set_content("<!DOCTYPE html><html><body><div id=\"box\"></div><script>setTimeout(() => {"
                             "const p = document.createElement('p'); p.id = 'late'; p.textContent = '" + word + "';"
                             "document.getElementById('box').appendChild(p); }, 200);</script></body></html>",
            "text/html; charset=utf-8");
    });
    server.start();
    test::TempAppDir dir;
    const std::string name = std::string(test::kBrowserTaskId) + ".tsk";
    QDir().mkpath(QString::fromStdString(dir.file("tasks")));
    writeTextFileAtomically(dir.file("tasks/" + name), test::fixture("tasks/" + name));
    const std::string input = dir.file("pages.csv");
    writeTextFileAtomically(input, "起始地址\n" + server.url("/page/alpha") + "\nhttp://127.0.0.1:9/closed\n"
            + server.url("/page/gamma") + "\n");

    QProcess process;
    process.start(QString::fromUtf8(TARNIS_RUN_PATH), {"--app-dir", QString::fromStdString(dir.path()), "--task",
        test::kBrowserTaskId, "--input", QString::fromStdString(input), "--emit", "提取文字", "--export",
        QString::fromStdString(dir.file("export")), "--timeout", "30"});
    ASSERT_TRUE(process.waitForFinished(120000));
    const std::string error = process.readAllStandardError().toStdString();
    // One failed row among three gives exit code 1, even though the row after it ended.
    EXPECT_EQ(process.exitCode(), 1) << error;
    std::vector<Value> lines;
    for (const auto& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            lines.push_back(Value::parse(line.toStdString()));
    }
    ASSERT_EQ(lines.size(), 3u) << error;
    EXPECT_EQ(lines[0]["state"], "ended") << lines[0].dump();
    EXPECT_EQ(lines[0]["outputs"]["提取文字"]["output"]["content"], "alpha") << lines[0].dump();
    // The closed port gives no text (not the last row's), and the split after it fails.
    EXPECT_EQ(lines[1]["state"], "failed") << lines[1].dump();
    EXPECT_EQ(lines[1]["failure"]["name"], "拆分") << lines[1].dump();
    EXPECT_TRUE(lines[1]["outputs"]["提取文字"]["output"]["content"].is_null()) << lines[1].dump();
    EXPECT_EQ(lines[2]["state"], "ended") << lines[2].dump();
    EXPECT_EQ(lines[2]["outputs"]["提取文字"]["output"]["content"], "gamma") << lines[2].dump();
    // The count is of the records this row added. The table already holds alpha by then, so a
    // running total would be 2.
    EXPECT_EQ(lines[2]["tables"], Value::parse(R"({"页面文字":1})"));
    const std::string words = readTextFile(dir.file("export/页面文字.jsonl"));
    EXPECT_LT(words.find("alpha"), words.find("gamma")) << words;
}

TEST(BatchRunProcess, secondProcessOnOneOutputIsRefused)
{
    Runner runner;
    // Twelve rows of 150 ms keep the first process busy for at least 1.8 s, long enough for the
    // second to meet it at work.
    const QString input = runner.input("rows.csv", rowsCsv(12, 150));
    const QString output = QString::fromStdString(runner.dir.file("out/part.jsonl"));
    QProcess first;
    first.start(QString::fromUtf8(TARNIS_RUN_PATH),
        runner.base() + QStringList {"--input", input, "--key", "id", "--output", output, "--resume"});
    ASSERT_TRUE(first.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    // The output file shows that the first process has opened its batch. Starting the second one
    // earlier could let it get there first and swap their roles.
    while (!QFile::exists(output) && waited.elapsed() < 30000)
        first.waitForFinished(20);
    const Process second = runner.run({"--input", input, "--key", "id", "--output", output, "--resume"});
    EXPECT_EQ(second.exitCode, 2) << second.error;
    EXPECT_NE(second.error.find("另一个进程"), std::string::npos) << second.error;
    // The refusal must not disturb the process that holds the output: it still ends with 0 and
    // writes one line for each of its 12 rows.
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(readLines(output.toStdString()).size(), 12u);
    EXPECT_FALSE(QFile::exists(output + ".lock")) << "the lock goes with its holder";
}

// A scheduler stops a job with SIGTERM: the batch ends after the row it is on, exports what it gathered and tells
// the signal by its exit code; --resume then runs the rest.
TEST(BatchRunProcess, terminatedBatchEndsAfterItsRowAndExports)
{
    Runner runner;
    constexpr int kRows = 60;
    const QString input = runner.input("rows.csv", rowsCsv(kRows, 40));
    const QString output = QString::fromStdString(runner.dir.file("out.jsonl"));
    const QString exported = QString::fromStdString(runner.dir.file("export"));
    // --resume is there from the start, so the same command can be given again after the stop.
    const QStringList arguments {"--input", input, "--key", "id", "--output", output, "--resume", "--export", exported};
    QProcess first;
    first.start(QString::fromUtf8(TARNIS_RUN_PATH), runner.base() + arguments);
    ASSERT_TRUE(first.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    // Waits for five whole lines before stopping the process, so that there is something to export
    // and rows are still left to run.
    while (waited.elapsed() < 30000 && first.state() == QProcess::Running) {
        QFile file(output);
        if (file.open(QIODevice::ReadOnly) && file.readAll().count('\n') >= 5)
            break;
        first.waitForFinished(20);
    }
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    // A process that dies of the signal is reported as CrashExit. NormalExit shows that it handled
    // SIGTERM and ended by itself, with 128 + 15 = 143, the code shells use for it.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 128 + SIGTERM) << first.readAllStandardError().toStdString();
    const auto written = readLines(output.toStdString());
    ASSERT_LT(written.size(), static_cast<std::size_t>(kRows));
    const std::string table = readTextFile(runner.dir.file("export/结果.jsonl"));
    EXPECT_EQ(static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')), written.size())
        << "every row that has its line has its record exported";

    // The second run gets no signal, so it ends with 0 and brings the output from the lines
    // already written up to 60.
    const Process rest = runner.run(arguments);
    EXPECT_EQ(rest.exitCode, 0) << rest.error;
    EXPECT_EQ(readLines(output.toStdString()).size(), static_cast<std::size_t>(kRows));
}
