// A headless GL context with the default particle textures registered and
// the process-wide objects the generator uses, for tests that make real
// sheets. Each test writes into its own temporary folder.
#pragma once

#include "explosion/Explosion.h"
#include "generator/KerbloomState.h"
#include "settings/ParameterLists.h"
#include "explosion/Random.h"
#include "generator/SpriteSheetGenerator.h"
#include "generator/HeadlessSession.h"
#include "platform/Files.h"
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
        Session = std::make_unique<THeadlessSession>();
        MaxTextureSize = 4096;
        Model = std::make_unique<TExplosion>(Params);
        Model->BaseTexture = DefaultBaseTexture;
        Model->SparkTexture = DefaultSparkTexture;
        Explosion = Model.get();
        Textures = std::make_unique<TTextureManager>();
        TextureManager = Textures.get();
        ASSERT_TRUE(DirectoryExists("particles")) << "the default particle textures are built beside the tests";
        TextureManager->AddTexturesInDir("particles", "*.dds", true, "");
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
        TextureManager = nullptr;
        Textures.reset();
        Explosion = nullptr;
        Model.reset();
        Session.reset();
        std::filesystem::remove_all(Out);
    }

    // Generates with a fixed seed; the path of the sheet, or empty.
    std::string GenerateFile(uint64_t seed) {
        RandomSeed(seed);
        return OutputExplosion(Params, Target);
    }

    TPngImage Generate(uint64_t seed) {
        std::string file = GenerateFile(seed);
        EXPECT_FALSE(file.empty());
        if (file.empty())
            return {};
        auto bytes = ReadWholeFile(file);
        return DecodePng(bytes.data(), bytes.size());
    }

    std::unique_ptr<THeadlessSession> Session;
    TDefaultParameterLists Params;
    std::unique_ptr<TExplosion> Model;
    std::unique_ptr<TTextureManager> Textures;
    std::filesystem::path Out;
    TSheetTarget Target;
};
