// A headless session with the default particle textures registered, for
// tests that make real sheets. Each test writes into its own temporary
// folder.
#pragma once

#include "explosion/Explosion.h"
#include "settings/ParameterLists.h"
#include "explosion/Random.h"
#include "generator/SpriteSheetGenerator.h"
#include "generator/HeadlessSession.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/gdiplus/PngCodec.h"
#include "textures/glTextureManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

class TSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Session = std::make_unique<THeadlessSession>(Params);
        Context = Session->Context();
        Context.MaxTextureSize = 4096;
        Model = &Session->Model();
        Textures = &Session->Textures();
        ASSERT_TRUE(DirectoryExists("particles")) << "the default particle textures are built beside the tests";
        Textures->AddTexturesInDir("particles", "*.dds", true, "");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "kb_sheet_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';  // parameterised tests have slashes in their names
        Out = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(Out);
        Target.Folder = Out.string();
    }
    void TearDown() override {
        Model = nullptr;
        Textures = nullptr;
        Session.reset();
        std::filesystem::remove_all(Out);
    }

    // Reads the request from the lists and the model's texture names and
    // generates it, as the window does; the path of the sheet, or empty.
    std::string Output(const TSheetTarget& target) {
        TSheetRequest request;
        if (!ReadSheetRequest(Params, *Model, Context, request))
            return {};
        Last = OutputExplosion(request, Context, target);
        if (!Last.Error.empty())
            ShowErrorMessage(Last.Error);
        return Last.File;
    }

    // Generates with a fixed seed; the path of the sheet, or empty.
    std::string GenerateFile(uint64_t seed) {
        RandomSeed(seed);
        return Output(Target);
    }

    TPngImage Generate(uint64_t seed) {
        std::string file = GenerateFile(seed);
        EXPECT_FALSE(file.empty());
        if (file.empty())
            return {};
        auto bytes = ReadWholeFile(file);
        return DecodePng(bytes.data(), bytes.size());
    }

    TDefaultParameterLists Params;
    std::unique_ptr<THeadlessSession> Session;
    TSheetContext Context;  // the session's, with a largest texture of 4096 whatever the driver allows
    TWrittenSheet Last;  // what Output wrote last
    TExplosion* Model = nullptr;
    TTextureManager* Textures = nullptr;
    std::filesystem::path Out;
    TSheetTarget Target;
};
