// The staff program as the staff start it: its help text, its exit codes, and a clear message and a
// non-zero exit for input that is not what it expects, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "event_log/event_log_record.h"
#include "platform/program.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "release/release_check.h"
#include "release/release_key.h"
#include "support/archives/patch_writer.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"
#include "support/client_folder.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

const std::string kHelp =
    "tarvo-staff 0.1.1\n"
    "Ferramenta da staff: le o log de um jogador e confere patches antes de publicar.\n"
    "Comandos: log ARQUIVO.jsonl [--html SAIDA.html] | check-patch PASTA [--against PASTA_DO_CLIENTE] | "
    "keygen CHAVE.pem | sign PASTA --key CHAVE.pem | --help\n"
    "Publicar: make-patch PASTA_DE_ORIGEM SAIDA.thor [--into ARQUIVO.grf | --loose] [--remove LISTA] | "
    "publish PASTA_DO_SERVIDOR ARQUIVO.thor [--key CHAVE.pem] [--reference PASTA_DO_CLIENTE] | "
    "client-manifest PASTA_DO_CLIENTE PASTA_DE_SAIDA --index N\n"
    "Saida: 0 sem problemas, 1 problema encontrado, 2 linha de comando recusada\n";

fs::path staff_program() {
    const auto self = platform::own_executable_path();
    if (!self) throw std::runtime_error("this test cannot find its own executable");
    return (self->parent_path() / TARVO_STAFF_RELATIVE_DIR / TARVO_STAFF_FILE_NAME).lexically_normal();
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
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

    // Makes a release key with the staff program and returns its public half as printed.
    std::optional<platform::P256PublicKey> make_release_key(const fs::path& key) {
        const auto made = run({"keygen", key});
        const std::string heading = "Chave publica, para TARVO_RELEASE_PUBLIC_KEY:\n";
        const std::size_t at = made.standard_output.find(heading);
        if (made.exit_code != 0 || at == std::string::npos) return std::nullopt;
        return parse_public_key_hex(made.standard_output.substr(at + heading.size(), 130));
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
        {{"keygen"}, "Falta o arquivo da chave privada\n"},
        {{"keygen", "a.pem", "--key", "b.pem"}, "Opcao desconhecida: --key\n"},
        {{"sign", "p"}, "Falta --key com o arquivo da chave privada\n"},
        {{"sign", "--key", "k.pem"}, "Falta a pasta de patches\n"},
        {{"client-manifest", "c"}, "Faltam a pasta do cliente de referencia e a pasta de saida\n"},
        {{"client-manifest", "c", "o"}, "Falta --index N (o indice do historico que o cliente tem)\n"},
        {{"client-manifest", "c", "o", "--index"}, "Falta o valor de --index\n"},
        {{"client-manifest", "c", "o", "--index", "-1"}, "--index pede um numero inteiro sem sinal\n"},
        {{"client-manifest", "c", "o", "--index", "18446744073709551616"},
         "--index pede um numero inteiro sem sinal\n"},
        {{"client-manifest", "c", "o", "x", "--index", "1"}, "Argumento a mais: x\n"},
        {{"publish", "s", "p.thor", "--key"}, "Falta o valor de --key\n"},
        {{"publish", "s", "p.thor", "--into", "data.grf"}, "Opcao desconhecida: --into\n"},
        {{"make-patch", "o", "p.thor", "--key", "k.pem"}, "Opcao desconhecida: --key\n"},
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

    grf::test::write_patch(scratch_ / "patches" / "data" / "p.thor", {{grf::test::patch_file("a.txt", "conteudo")}});
    const auto good = run({"check-patch", scratch_ / "patches"});
    EXPECT_EQ(good.exit_code, 0) << good.standard_output;
    EXPECT_NE(good.standard_output.find("[ok] 1 p.thor: arquivos soltos"), std::string::npos) << good.standard_output;
}

// `relative` is UTF-8 with "/" between folders.
void write_file(const fs::path& folder, std::string_view relative, std::string_view content) {
    const fs::path path = folder / platform::path_from_text(relative);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path());
    std::ranges::sort(entries);
    return entries;
}

TEST_F(StaffProgram, APatchThePlayersProgramWouldRefuseIsNotWritten) {
    struct Case {
        std::string what;
        std::map<std::string, std::string> files;
        std::string removals;
        std::vector<std::string> options;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"a name Windows-1252 cannot store",
         {{"data/\xE4\xB8\xAD.txt", "x"}},
         "",
         {"--into", "data.grf"},
         "data\\\xE4\xB8\xAD.txt: nome que um patch nao guarda: failed to serialize data: Entry name has no Windows-1252 form"},
        {"a name the integrity list cannot hold", {{"a=b.txt", "x"}}, "", {}, "a=b.txt: nome que um patch nao guarda"},
        {"a path that escapes the client",
         {{"a.txt", "x"}},
         "..\\fora.txt\n",
         {},
         "ARCHIVE_DESTINATION: ..\\fora.txt: PATH_UNSAFE"},
        {"a device name", {{"a.txt", "x"}}, "data\\con.txt\n", {}, "ARCHIVE_DESTINATION: data\\con.txt: PATH_DEVICE"},
        {"the client's archive list",
         {{"DATA.INI", "[Data]"}},
         "",
         {},
         "ARCHIVE_DESTINATION: DATA.INI: PATH_PROTECTED: DATA.INI"},
        {"a duplicate name", {{"data/a.txt", "x"}}, "DATA/A.TXT\n", {}, "DATA/A.TXT: ARCHIVE_DUPLICATE_PATH"},
        {"a non-ASCII loose file",
         {{"caf\xC3\xA9.txt", "x"}},
         "",
         {"--loose"},
         "caf\xC3\xA9.txt: LOOSE_ENCODING_UNSUPPORTED"},
        {"a target that is no GRF",
         {{"a.txt", "x"}},
         "",
         {"--into", "data.gpf"},
         "--into data.gpf: GRF_TARGET_EXTENSION"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& refused = cases[i];
        SCOPED_TRACE(refused.what);
        const fs::path source = scratch_ / ("origem-" + std::to_string(i));
        const fs::path out = scratch_ / ("saida-" + std::to_string(i));
        fs::create_directories(source);
        fs::create_directories(out);
        for (const auto& [name, content] : refused.files) write_file(source, name, content);
        std::vector<fs::path> arguments = {"make-patch", source, out / "p.thor"};
        for (const std::string& option : refused.options) arguments.push_back(platform::path_from_text(option));
        if (!refused.removals.empty()) {
            write_file(scratch_.path(), "remover-" + std::to_string(i), refused.removals);
            arguments.push_back("--remove");
            arguments.push_back(scratch_ / ("remover-" + std::to_string(i)));
        }
        const auto outcome = run(arguments);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_TRUE(outcome.standard_error.starts_with("Patch recusado: ")) << outcome.standard_error;
        EXPECT_NE(outcome.standard_error.find(refused.refusal), std::string::npos) << outcome.standard_error;
        EXPECT_TRUE(outcome.standard_error.ends_with("\nNada foi gravado.\n"));
        EXPECT_TRUE(entries_of(out).empty());
    }
}

TEST_F(StaffProgram, AFileOverTheEntryLimitIsNotWritten) {
    const fs::path source = scratch_ / "origem";
    write_file(source, "data/grande.bin", "");
    fs::resize_file(source / "data" / "grande.bin", 134217728 + 1);
    fs::create_directories(scratch_ / "saida");
    const auto outcome = run({"make-patch", source, scratch_ / "saida" / "p.thor"});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.standard_error.find("ARCHIVE_ENTRY_LIMIT: data\\grande.bin"), std::string::npos)
        << outcome.standard_error;
    EXPECT_TRUE(entries_of(scratch_ / "saida").empty());
}

TEST_F(StaffProgram, APublishingThatFailsLeavesTheServerFolderAsItWas) {
    const fs::path source = scratch_ / "origem";
    write_file(source, "leiame.txt", "novidades");
    const fs::path server = scratch_ / "servidor";
    fs::create_directories(server);
    ASSERT_EQ(run({"make-patch", source, scratch_ / "tarvo_1.thor"}).exit_code, 0);
    const auto first = run({"publish", server, scratch_ / "tarvo_1.thor"});
    ASSERT_EQ(first.exit_code, 0) << first.standard_error;
    EXPECT_TRUE(first.standard_output.ends_with("Publicado: 1 tarvo_1.thor\n")) << first.standard_output;
    const std::string list = read_file(server / "plist.txt");
    EXPECT_EQ(list, "1 tarvo_1.thor\n");
    const std::vector<fs::path> published = entries_of(server);

    grf::test::write_bytes(scratch_ / "quebrado.thor", grf::test::bytes_of("nao e um patch"));
    fs::create_directories(scratch_ / "outra");
    fs::copy_file(scratch_ / "tarvo_1.thor", scratch_ / "outra" / "tarvo_1.thor");
    fs::copy_file(scratch_ / "tarvo_1.thor", scratch_ / "mau nome.thor");
    const std::vector<std::pair<fs::path, std::string>> refused = {
        {scratch_ / "outra" / "tarvo_1.thor", "tarvo_1.thor ja esta na lista com o indice 1"},
        {scratch_ / "quebrado.thor", "check-patch recusou a pasta publicada:\n"},
        {scratch_ / "mau nome.thor", "a nova linha de plist.txt seria recusada: MANIFEST_ROW: linha 2 invalida"},
        {scratch_ / "ausente.thor", "patch "},
    };
    for (const auto& [archive, refusal] : refused) {
        SCOPED_TRACE(platform::path_to_text(archive));
        const auto outcome = run({"publish", server, archive});
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_TRUE(outcome.standard_error.starts_with("Publicacao recusada: ")) << outcome.standard_error;
        EXPECT_NE(outcome.standard_error.find(refusal), std::string::npos) << outcome.standard_error;
        EXPECT_TRUE(outcome.standard_error.ends_with("A pasta do servidor ficou como estava.\n"));
        EXPECT_EQ(read_file(server / "plist.txt"), list);
        EXPECT_EQ(entries_of(server), published);
    }
}

TEST_F(StaffProgram, KeygenMakesAKeyOnceAndSignSignsOnlyAFolderThatPasses) {
    const fs::path key = scratch_ / "chave.pem";
    const auto made = run({"keygen", key});
    ASSERT_EQ(made.exit_code, 0) << made.standard_error;
    const std::string heading = "Chave publica, para TARVO_RELEASE_PUBLIC_KEY:\n";
    const std::size_t at = made.standard_output.find(heading);
    ASSERT_NE(at, std::string::npos) << made.standard_output;
    const std::optional<platform::P256PublicKey> public_key =
        parse_public_key_hex(made.standard_output.substr(at + heading.size(), 130));
    ASSERT_TRUE(public_key) << made.standard_output;
    const std::string key_text = read_text(key);
    EXPECT_TRUE(key_text.starts_with("-----BEGIN EC PRIVATE KEY-----\n")) << key_text;

    const auto again = run({"keygen", key});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_TRUE(again.standard_error.starts_with("Nao foi possivel criar ")) << again.standard_error;
    EXPECT_EQ(read_text(key), key_text);

    const fs::path folder = scratch_ / "patches";
    fs::create_directories(folder / "data");
    grf::test::write_bytes(folder / "plist.txt", grf::test::bytes_of("1 p.thor\n"));
    grf::test::ThorArchiveSpec patch;
    patch.files = {grf::test::thor_file("a.txt", grf::test::bytes_of("conteudo"))};
    grf::test::write_thor(folder / "data" / "p.thor", patch);
    for (const std::uint64_t serial : {1u, 2u}) {
        const auto signed_folder = run({"sign", folder, "--key", key});
        ASSERT_EQ(signed_folder.exit_code, 0) << signed_folder.standard_error;
        EXPECT_TRUE(signed_folder.standard_output.ends_with("\nRelease " + std::to_string(serial) +
                                                            " assinado: 1 patches em release.txt e release.txt.sig.\n"))
            << signed_folder.standard_output;
        const auto release =
            verify_release(read_text(folder / "release.txt"), read_text(folder / "release.txt.sig"), *public_key);
        ASSERT_TRUE(release) << full_text(release.error());
        EXPECT_EQ(release->serial, serial);
        ASSERT_EQ(release->patches.size(), 1u);
        EXPECT_EQ(release->patches[0].size, fs::file_size(folder / "data" / "p.thor"));
    }

    // Nothing changes when the folder would fail, or the key is not one.
    const std::string release_text = read_text(folder / "release.txt");
    const std::string signature = read_text(folder / "release.txt.sig");
    patch.truncate_to = 40;
    grf::test::write_thor(folder / "data" / "p.thor", patch);
    const auto failing = run({"sign", folder, "--key", key});
    EXPECT_EQ(failing.exit_code, 1);
    EXPECT_TRUE(
        failing.standard_error.ends_with("Release nao assinado: a pasta nao passou no check-patch; nada foi mudado.\n"))
        << failing.standard_error;
    grf::test::write_bytes(scratch_ / "outra.pem", grf::test::bytes_of("-----BEGIN PUBLIC KEY-----\n"));
    const auto not_a_key = run({"sign", folder, "--key", scratch_ / "outra.pem"});
    EXPECT_EQ(not_a_key.exit_code, 1);
    EXPECT_NE(not_a_key.standard_error.find("chave privada invalida"), std::string::npos) << not_a_key.standard_error;
    EXPECT_EQ(read_text(folder / "release.txt"), release_text);
    EXPECT_EQ(read_text(folder / "release.txt.sig"), signature);
}

TEST_F(StaffProgram, ClientManifestDescribesAReferenceClientTheSameEveryTime) {
    const ClientFolder client;
    client.write("System/itemInfo.lub", "item info");
    const auto first = run({"client-manifest", client.root(), scratch_ / "cliente", "--index", "1200"});
    EXPECT_EQ(first.exit_code, 0) << first.standard_error;
    EXPECT_NE(
        first.standard_output.find("Manifesto do cliente, indice 1200: 2 arquivos, 0 arquivos GRF com 0 entradas.\n"
                                   "Objetos novos gravados: 2\n"),
        std::string::npos)
        << first.standard_output;
    // Read whole and closed: a file held open is not replaced on Windows.
    const std::string bytes = read_file(scratch_ / "cliente" / "manifest.jsonl");
    EXPECT_TRUE(
        bytes.starts_with("{\"format\":\"tarvo-client\",\"version\":1,\"index\":1200,\"files\":2,\"entries\":0}\n"))
        << bytes;
    const auto again = run({"client-manifest", client.root(), scratch_ / "cliente", "--index", "1200"});
    EXPECT_NE(again.standard_output.find("Objetos novos gravados: 0\n"), std::string::npos)
        << again.standard_output << again.standard_error;
    EXPECT_EQ(read_file(scratch_ / "cliente" / "manifest.jsonl"), bytes);

    client.write("a~b.txt", "x");
    const auto refused = run({"client-manifest", client.root(), scratch_ / "outro", "--index", "1"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.standard_error, "Nao foi possivel gerar o manifesto do cliente: arquivo a~b.txt: PATH_UNSAFE\n");
    EXPECT_FALSE(fs::exists(scratch_ / "outro" / "manifest.jsonl"));
}

TEST_F(StaffProgram, PublishWithAKeySignsTheReleaseOrChangesNothing) {
    const fs::path key = scratch_ / "chave.pem";
    const std::optional<platform::P256PublicKey> public_key = make_release_key(key);
    ASSERT_TRUE(public_key);

    const fs::path server = scratch_ / "servidor";
    fs::create_directories(server);
    for (const std::uint64_t index : {1u, 2u}) {
        const std::string name = "tarvo_" + std::to_string(index) + ".thor";
        write_file(scratch_ / ("origem" + std::to_string(index)), "leiame.txt", "versao " + std::to_string(index));
        ASSERT_EQ(run({"make-patch", scratch_ / ("origem" + std::to_string(index)), scratch_ / name}).exit_code, 0);
        const auto published = run({"publish", server, scratch_ / name, "--key", key});
        ASSERT_EQ(published.exit_code, 0) << published.standard_error;
        EXPECT_TRUE(published.standard_output.ends_with(
            "Publicado: " + std::to_string(index) + " " + name + "\nRelease " + std::to_string(index) +
            " assinado: " + std::to_string(index) + " patches em release.txt e release.txt.sig.\n"))
            << published.standard_output;
        const auto release =
            verify_release(read_text(server / "release.txt"), read_text(server / "release.txt.sig"), *public_key);
        ASSERT_TRUE(release) << full_text(release.error());
        EXPECT_EQ(release->serial, index);
        ASSERT_EQ(release->patches.size(), index);
        EXPECT_EQ(release->patches.back().size, fs::file_size(server / "data" / name));
    }

    // A key that does not read, or a signing that fails after the archive was copied, leaves the
    // list, the archives and the signed release as they were.
    write_file(scratch_ / "origem3", "leiame.txt", "versao 3");
    ASSERT_EQ(run({"make-patch", scratch_ / "origem3", scratch_ / "tarvo_3.thor"}).exit_code, 0);
    grf::test::write_bytes(scratch_ / "publica.pem", grf::test::bytes_of("-----BEGIN PUBLIC KEY-----\n"));
    const std::vector<fs::path> before = entries_of(server);
    const std::string list = read_text(server / "plist.txt");
    const std::string signature = read_text(server / "release.txt.sig");
    const auto not_a_key = run({"publish", server, scratch_ / "tarvo_3.thor", "--key", scratch_ / "publica.pem"});
    EXPECT_EQ(not_a_key.exit_code, 1);
    EXPECT_NE(not_a_key.standard_error.find("chave privada invalida"), std::string::npos) << not_a_key.standard_error;
    EXPECT_EQ(entries_of(server), before);

    grf::test::write_bytes(server / "release.txt", grf::test::bytes_of("tarvo-release 1\nserial x\n"));
    const std::string damaged_release = read_text(server / "release.txt");
    const auto unsignable = run({"publish", server, scratch_ / "tarvo_3.thor", "--key", key});
    EXPECT_EQ(unsignable.exit_code, 1);
    EXPECT_NE(unsignable.standard_error.find("release nao assinado"), std::string::npos) << unsignable.standard_error;
    EXPECT_TRUE(unsignable.standard_error.ends_with("A pasta do servidor ficou como estava.\n"));
    EXPECT_EQ(entries_of(server), before);
    EXPECT_EQ(read_text(server / "plist.txt"), list);
    EXPECT_EQ(read_text(server / "release.txt"), damaged_release);
    EXPECT_EQ(read_text(server / "release.txt.sig"), signature);
}

TEST_F(StaffProgram, PublishWithAReferenceClientAppliesThePatchAndSignsItsManifest) {
    const fs::path key = scratch_ / "chave.pem";
    const std::optional<platform::P256PublicKey> public_key = make_release_key(key);
    ASSERT_TRUE(public_key);
    const fs::path server = scratch_ / "servidor";
    fs::create_directories(server);
    write_file(scratch_ / "origem1", "leiame.txt", "versao 1");
    ASSERT_EQ(run({"make-patch", scratch_ / "origem1", scratch_ / "tarvo_1.thor"}).exit_code, 0);
    ASSERT_EQ(run({"publish", server, scratch_ / "tarvo_1.thor"}).exit_code, 0);
    const ClientFolder client;
    client.write("leiame.txt", "versao 1");
    client.write_history("Autopatch Tarvo.dat", 1);

    write_file(scratch_ / "origem2", "leiame.txt", "versao 2");
    write_file(scratch_ / "origem2", "System/novo.lub", "novo");
    ASSERT_EQ(run({"make-patch", scratch_ / "origem2", scratch_ / "tarvo_2.thor"}).exit_code, 0);
    const auto published =
        run({"publish", server, scratch_ / "tarvo_2.thor", "--key", key, "--reference", client.root()});
    ASSERT_EQ(published.exit_code, 0) << published.standard_error;
    EXPECT_TRUE(published.standard_output.ends_with(
        "Publicado: 2 tarvo_2.thor\nManifesto do cliente, indice 2: 3 arquivos, 0 arquivos GRF com 0 entradas.\n"
        "Objetos novos gravados: 3\nRelease 1 assinado: 2 patches em release.txt e release.txt.sig.\n"))
        << published.standard_output;
    EXPECT_EQ(client.read("leiame.txt"), "versao 2");
    EXPECT_EQ(client.read("System/novo.lub"), "novo");
    EXPECT_NE(client.read("Autopatch Tarvo.dat").find("2"), std::string::npos);
    const std::string manifest = read_text(server / "cliente" / "manifest.jsonl");
    EXPECT_TRUE(manifest.starts_with("{\"format\":\"tarvo-client\",\"version\":1,\"index\":2,\"files\":3,"))
        << manifest;
    const auto release =
        verify_release(read_text(server / "release.txt"), read_text(server / "release.txt.sig"), *public_key);
    ASSERT_TRUE(release) << full_text(release.error());
    ASSERT_TRUE(release->client_manifest);
    EXPECT_EQ(release->client_manifest->index, 2u);
    EXPECT_EQ(release->client_manifest->size, manifest.size());
    EXPECT_NE(published.standard_output.find("Resultado do manifesto: 0 de 3 objetos falharia(m).\nPublicado: 2"),
              std::string::npos)
        << published.standard_output;

    // check-patch checks the published manifest against its objects, and sign signs only a folder
    // whose objects a player's repair would take.
    const auto checked = run({"check-patch", server});
    EXPECT_EQ(checked.exit_code, 0) << checked.standard_output;
    EXPECT_NE(checked.standard_output.find("Manifesto do cliente cliente/manifest.jsonl, indice 2: 3 arquivos, 0 "
                                           "arquivos GRF com 0 entradas, 3 objetos.\n"),
              std::string::npos)
        << checked.standard_output;
    const std::string novo_sha = platform::sha256_hex("novo");
    const fs::path novo_object = server / "cliente" / "objetos" / novo_sha.substr(0, 2) / novo_sha;
    const std::string novo_stream = read_text(novo_object);
    grf::test::write_bytes(novo_object, grf::test::bytes_of("estragado"));
    const auto damaged = run({"check-patch", server});
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_NE(damaged.standard_output.find("[FALHA] objetos/" + novo_sha.substr(0, 2) + "/" + novo_sha +
                                           " (arquivo System/novo.lub)\n  CLIENT_OBJECT_MISMATCH: " + novo_sha),
              std::string::npos)
        << damaged.standard_output;
    const std::string signed_release = read_text(server / "release.txt");
    const auto unsigned_release = run({"sign", server, "--key", key});
    EXPECT_EQ(unsigned_release.exit_code, 1);
    EXPECT_EQ(read_text(server / "release.txt"), signed_release);
    grf::test::write_bytes(novo_object, grf::test::bytes_of(novo_stream));

    // A reference client that is not at the list's newest patch, and a patch its transaction
    // refuses (a merge into an archive it does not have), change neither the server nor the client.
    write_file(scratch_ / "origem3", "data/novo.txt", "entrada");
    ASSERT_EQ(run({"make-patch", scratch_ / "origem3", scratch_ / "tarvo_3.thor", "--into", "data.grf"}).exit_code, 0);
    const std::vector<fs::path> server_before = entries_of(server);
    const std::string release_before = read_text(server / "release.txt");
    struct Case {
        std::uint64_t history;
        std::string refusal;
    };
    for (const Case& refused :
         {Case{1, "o historico esta no indice 1 e a lista no 2"}, Case{2, "cliente de referencia: "}}) {
        SCOPED_TRACE(refused.refusal);
        client.write_history("Autopatch Tarvo.dat", refused.history);
        const std::string history = client.read("Autopatch Tarvo.dat");
        const auto outcome =
            run({"publish", server, scratch_ / "tarvo_3.thor", "--key", key, "--reference", client.root()});
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_NE(outcome.standard_error.find(refused.refusal), std::string::npos) << outcome.standard_error;
        EXPECT_TRUE(outcome.standard_error.ends_with("A pasta do servidor ficou como estava.\n"));
        EXPECT_EQ(entries_of(server), server_before);
        EXPECT_EQ(read_text(server / "cliente" / "manifest.jsonl"), manifest);
        EXPECT_EQ(read_text(server / "release.txt"), release_before);
        EXPECT_EQ(client.read("Autopatch Tarvo.dat"), history);
        EXPECT_EQ(client.read("leiame.txt"), "versao 2");
    }

    // A signing that fails after the reference client took the patch takes the new manifest and
    // its new objects away again, and says that the client stays at the new index.
    write_file(scratch_ / "origem4", "leiame.txt", "versao 3");
    ASSERT_EQ(run({"make-patch", scratch_ / "origem4", scratch_ / "tarvo_4.thor"}).exit_code, 0);
    grf::test::write_bytes(server / "release.txt", grf::test::bytes_of("tarvo-release 1\nserial x\n"));
    const std::vector<fs::path> unsignable_before = entries_of(server);
    const auto unsignable =
        run({"publish", server, scratch_ / "tarvo_4.thor", "--key", key, "--reference", client.root()});
    EXPECT_EQ(unsignable.exit_code, 1);
    EXPECT_NE(unsignable.standard_error.find("o cliente de referencia ja esta no indice 3: release nao assinado"),
              std::string::npos)
        << unsignable.standard_error;
    EXPECT_EQ(entries_of(server), unsignable_before);
    EXPECT_EQ(read_text(server / "cliente" / "manifest.jsonl"), manifest);
    EXPECT_EQ(client.read("leiame.txt"), "versao 3");

    // An object damaged in the store since an earlier publishing is not written again: the check of
    // the manifest just written finds it, and the publishing is undone.
    client.write_history("Autopatch Tarvo.dat", 2);
    grf::test::write_bytes(novo_object, grf::test::bytes_of("estragado"));
    const std::vector<fs::path> damaged_before = entries_of(server);
    const auto refused = run({"publish", server, scratch_ / "tarvo_4.thor", "--reference", client.root()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.standard_error.find("o cliente de referencia ja esta no indice 3): check-patch recusou o "
                                          "manifesto gravado:"),
              std::string::npos)
        << refused.standard_error;
    EXPECT_NE(refused.standard_error.find("(arquivo System/novo.lub)\n  CLIENT_OBJECT_MISMATCH"), std::string::npos)
        << refused.standard_error;
    EXPECT_EQ(entries_of(server), damaged_before);
    EXPECT_EQ(read_text(server / "cliente" / "manifest.jsonl"), manifest);
}

}  // namespace
}  // namespace tarvo::test
