// The staff program as the staff start it: its help text, its exit codes, and a clear message and a
// non-zero exit for input that is not what it expects, never a crash.
#include <gtest/gtest.h>

#include <fstream>

#include "event_log/event_log_record.h"
#include "support/client_folder.h"
#include "platform/program.h"
#include "platform/text.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

const std::string kHelp =
    "tarvo-staff 0.1.1\n"
    "Ferramenta da staff: le o log de um jogador e confere patches antes de publicar.\n"
    "Comandos: log ARQUIVO.jsonl [--html SAIDA.html] | check-patch PASTA [--against PASTA_DO_CLIENTE] | "
    "client-manifest PASTA_DO_CLIENTE PASTA_DE_SAIDA --index N | --help\n"
    "Saida: 0 sem problemas, 1 problema encontrado, 2 linha de comando recusada\n";

fs::path staff_program() {
    const auto self = platform::own_executable_path();
    if (!self) throw std::runtime_error("this test cannot find its own executable");
    return (self->parent_path() / TARVO_STAFF_RELATIVE_DIR / TARVO_STAFF_FILE_NAME).lexically_normal();
}

class StaffProgram : public ::testing::Test {
protected:
    tarvo::test::ProcessOutcome run(const std::vector<fs::path>& arguments) {
        tarvo::test::ProcessSetup setup;
        for (const fs::path& argument : arguments) setup.arguments.push_back(argument.native());
        setup.streams = tarvo::test::Streams::files;
        setup.work_folder = scratch_ / "streams";
        fs::create_directories(setup.work_folder);
        return tarvo::test::run_process(staff_program(), setup);
    }

    grf::test::ScratchFolder scratch_;
};

TEST_F(StaffProgram, HelpAndRejectedCommandLines) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.standard_output, kHelp);
    EXPECT_EQ(run({"-h"}).standard_output, kHelp);

    const std::vector<std::pair<std::vector<fs::path>, std::string>> rejected = {
        {{}, "Falta o comando: log, check-patch ou client-manifest (--help mostra a ajuda)\n"},
        {{"relatorio"}, "Comando desconhecido: relatorio\n"},
        {{"log"}, "Falta o arquivo de log\n"},
        {{"log", "a.jsonl", "b.jsonl"}, "Argumento a mais: b.jsonl\n"},
        {{"log", "a.jsonl", "--html"}, "Falta o valor de --html\n"},
        {{"log", "a.jsonl", "--against", "x"}, "Opcao desconhecida: --against\n"},
        {{"check-patch"}, "Falta a pasta de patches\n"},
        {{"check-patch", "p", "--html", "x"}, "Opcao desconhecida: --html\n"},
        {{"--help", "log"}, "--help nao leva argumentos\n"},
        {{"client-manifest", "c"}, "Faltam a pasta do cliente de referencia e a pasta de saida\n"},
        {{"client-manifest", "c", "o"}, "Falta --index N (o indice do historico que o cliente tem)\n"},
        {{"client-manifest", "c", "o", "--index"}, "Falta o valor de --index\n"},
        {{"client-manifest", "c", "o", "--index", "-1"}, "--index pede um numero inteiro sem sinal\n"},
        {{"client-manifest", "c", "o", "--index", "18446744073709551616"}, "--index pede um numero inteiro sem sinal\n"},
        {{"client-manifest", "c", "o", "x", "--index", "1"}, "Argumento a mais: x\n"},
    };
    for (const auto& [arguments, message] : rejected) {
        SCOPED_TRACE(message);
        const auto outcome = run(arguments);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.standard_output, "");
        EXPECT_EQ(outcome.standard_error, message);
    }
}

TEST_F(StaffProgram, InputThatIsNoLogEndsWithAMessage) {
    grf::test::write_bytes(scratch_ / "texto.jsonl", grf::test::bytes_of("isto nao e um log\n"));
    const auto not_log = run({"log", scratch_ / "texto.jsonl"});
    EXPECT_EQ(not_log.exit_code, 1);
    EXPECT_NE(not_log.standard_error.find("nenhuma linha e um registro"), std::string::npos) << not_log.standard_error;
    const auto missing = run({"log", scratch_ / "ausente.jsonl"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.standard_error.find("Nao foi possivel ler o log"), std::string::npos) << missing.standard_error;
}

TEST_F(StaffProgram, ALogWithADamagedLineIsStillReportedAndWrittenAsAPage) {
    std::ofstream(scratch_ / "jogador.jsonl", std::ios::binary)
        << format_event_record("environment", {{"mode", "diagnose"}}, 3, 1765900000000) << "{quebrada\n"
        << format_event_record("diagnosis_complete", {{"pending", 0}}, 90, 1765900000087);
    const auto outcome = run({"log", scratch_ / "jogador.jsonl", "--html", scratch_ / "pagina.html"});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.standard_output.find("Modo: diagnostico (--diagnose)\n"), std::string::npos)
        << outcome.standard_output;
    EXPECT_NE(outcome.standard_output.find("linha 2: nao e JSON valido"), std::string::npos);
    std::ifstream page(scratch_ / "pagina.html", std::ios::binary);
    const std::string html(std::istreambuf_iterator<char>(page), {});
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html.substr(0, 40);
    EXPECT_NE(html.find("linha 2: nao e JSON valido"), std::string::npos);
}

TEST_F(StaffProgram, PatchFoldersThatWouldFailEndWithAMessage) {
    const auto missing = run({"check-patch", scratch_ / "ausente"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.standard_error.starts_with("Nao foi possivel conferir: ")) << missing.standard_error;

    fs::create_directories(scratch_ / "patches" / "data");
    grf::test::write_bytes(scratch_ / "patches" / "plist.txt", grf::test::bytes_of("1 p.thor\n"));
    grf::test::ThorArchiveSpec truncated;
    truncated.files = {grf::test::thor_file("a.txt", grf::test::bytes_of("conteudo"))};
    truncated.truncate_to = 40;
    grf::test::write_thor(scratch_ / "patches" / "data" / "p.thor", truncated);
    const auto broken = run({"check-patch", scratch_ / "patches"});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_NE(broken.standard_output.find("[FALHA] 1 p.thor\n  PATCH_APPLY: p.thor: ARCHIVE_OPEN: "), std::string::npos)
        << broken.standard_output;

    truncated.truncate_to.reset();
    grf::test::write_thor(scratch_ / "patches" / "data" / "p.thor", truncated);
    const auto good = run({"check-patch", scratch_ / "patches"});
    EXPECT_EQ(good.exit_code, 0) << good.standard_output;
    EXPECT_NE(good.standard_output.find("[ok] 1 p.thor: arquivos soltos"), std::string::npos) << good.standard_output;
}

TEST_F(StaffProgram, ClientManifestDescribesAReferenceClientTheSameEveryTime) {
    const ClientFolder client;
    client.write("System/itemInfo.lub", "item info");
    const auto first = run({"client-manifest", client.root(), scratch_ / "cliente", "--index", "1200"});
    EXPECT_EQ(first.exit_code, 0) << first.standard_error;
    EXPECT_NE(first.standard_output.find("Manifesto do cliente, indice 1200: 2 arquivos, 0 arquivos GRF com 0 entradas.\n"
                                         "Objetos novos gravados: 2\n"),
              std::string::npos)
        << first.standard_output;
    std::ifstream manifest(scratch_ / "cliente" / "manifest.jsonl", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(manifest), {});
    EXPECT_TRUE(bytes.starts_with("{\"format\":\"tarvo-client\",\"version\":1,\"index\":1200,\"files\":2,\"entries\":0}\n"))
        << bytes;
    const auto again = run({"client-manifest", client.root(), scratch_ / "cliente", "--index", "1200"});
    EXPECT_NE(again.standard_output.find("Objetos novos gravados: 0\n"), std::string::npos) << again.standard_output;

    client.write("a~b.txt", "x");
    const auto refused = run({"client-manifest", client.root(), scratch_ / "outro", "--index", "1"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.standard_error, "Nao foi possivel gerar o manifesto do cliente: arquivo a~b.txt: PATH_UNSAFE\n");
    EXPECT_FALSE(fs::exists(scratch_ / "outro" / "manifest.jsonl"));
}

}  // namespace
}  // namespace tarvo::test
