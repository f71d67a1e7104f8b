/*
 * Checks the default parameters as three lists of ordered key and value rows, all held as text,
 * together with the explosion type and the flip flag. RowsOf reads a whole list through RowCount,
 * Key and Value, so contents and order are compared at once. The tests that change a value build
 * their own object, so nothing carries over between them.
 */
#include "settings/ParameterLists.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using TRows = std::vector<std::pair<std::string, std::string>>;

// Rows count from 1 up to and including RowCount, so the usual zero-based loop would raise on its
// first row.
TRows RowsOf(const TParameterLists& params, TParameterList list) {
    TRows rows;
    for (int32_t row = 1; row <= params.RowCount(list); ++row)
        rows.emplace_back(params.Key(list, row), params.Value(list, row));
    return rows;
}

} // namespace

TEST(DefaultParameterListsTest, StartsWithTheValuesOfAFirstStart) {
    TDefaultParameterLists params;
    EXPECT_EQ(RowsOf(params, plGlobal), (TRows{{"Texturesize", "1024"}, {"Gridsize", "8x8"}, {"Explosion scale", "1.7"}}));
    EXPECT_EQ(RowsOf(params, plBase), (TRows{{"Base count", "20"},
                                             {"Random count (added)", "10"},
                                             {"Initial spread (from center)", "1.5"},
                                             {"Rotation speed", "2"},
                                             {"Velocity", "3"},
                                             {"Size", "6"}}));
    EXPECT_EQ(RowsOf(params, plSpark), (TRows{{"Base count", "60"},
                                              {"Random count (added)", "40"},
                                              {"Initial spread (from center)", "3"},
                                              {"Rotation speed", "2"},
                                              {"Velocity", "4"},
                                              {"Size", "0.5"}}));
    EXPECT_EQ(params.TypeIndex(), etExplosion);
    EXPECT_FALSE(params.Flip());
}

// Code that reads by row constant depends on this match: moving a row without its constant would
// silently fetch another setting. Base and spark lists share one set of constants, so their keys
// must keep the same order.
TEST(DefaultParameterListsTest, RowConstantsMatchTheKeys) {
    TDefaultParameterLists params;
    EXPECT_EQ(params.Key(plGlobal, prTexturesize), "Texturesize");
    EXPECT_EQ(params.Key(plGlobal, prGridsize), "Gridsize");
    EXPECT_EQ(params.Key(plGlobal, prExplosionScale), "Explosion scale");
    for (TParameterList list : {plBase, plSpark}) {
        EXPECT_EQ(params.Key(list, prCount), "Base count");
        EXPECT_EQ(params.Key(list, prRandomCount), "Random count (added)");
        EXPECT_EQ(params.Key(list, prSpread), "Initial spread (from center)");
        EXPECT_EQ(params.Key(list, prRotationSpeed), "Rotation speed");
        EXPECT_EQ(params.Key(list, prVelocity), "Velocity");
        EXPECT_EQ(params.Key(list, prSize), "Size");
    }
}

TEST(DefaultParameterListsTest, PickListsHoldTheirDefaults) {
    EXPECT_EQ(std::vector<std::string>(std::begin(TexturesizePickList), std::end(TexturesizePickList)),
              (std::vector<std::string>{"512", "1024", "2048", "4096"}));
    EXPECT_EQ(std::vector<std::string>(std::begin(GridsizePickList), std::end(GridsizePickList)),
              (std::vector<std::string>{"4x4", "8x8", "16x16"}));
    // The type constants double as indexes into the name table, so both must stay in step.
    EXPECT_STREQ(ExplosionTypeNames[etExplosion], "Explosion");
    EXPECT_STREQ(ExplosionTypeNames[etFireball], "Fireball");
}

TEST(DefaultParameterListsTest, SetValueChangesOneCellOnly) {
    TDefaultParameterLists params;
    // The cell keeps the text as entered, comma included; it is not turned into a number or given
    // a decimal point.
    params.SetValue(plSpark, prVelocity, "1,5");
    EXPECT_EQ(params.Value(plSpark, prVelocity), "1,5");
    EXPECT_EQ(params.Value(plBase, prVelocity), "3");
    EXPECT_EQ(params.Key(plSpark, prVelocity), "Velocity");
}

TEST(DefaultParameterListsTest, RowsOutsideTheListAreRefused) {
    TDefaultParameterLists params;
    // The global list has rows 1 to 3 and the base list 1 to 6, so 0, 4 and 7 lie just outside.
    EXPECT_THROW(params.Value(plGlobal, 0), std::out_of_range);
    EXPECT_THROW(params.Value(plGlobal, 4), std::out_of_range);
    EXPECT_THROW(params.Key(plBase, 7), std::out_of_range);
    EXPECT_THROW(params.SetValue(plSpark, -1, "x"), std::out_of_range);
    // Even RowCount raises for a list number past the last one, so a bad list is not mistaken for
    // an empty one.
    EXPECT_THROW(params.RowCount(static_cast<TParameterList>(3)), std::out_of_range);
    EXPECT_THROW(params.Value(static_cast<TParameterList>(3), 1), std::out_of_range);
}

TEST(DefaultParameterListsTest, TypeIndexOutsideTheItemsSelectsNothing) {
    TDefaultParameterLists params;
    params.SetTypeIndex(etFireball);
    EXPECT_EQ(params.TypeIndex(), etFireball);
    params.SetTypeIndex(etVolumetric);
    EXPECT_EQ(params.TypeIndex(), etVolumetric);
    // An index outside the items is not kept as given but reads back as etNone.
    params.SetTypeIndex(4);
    EXPECT_EQ(params.TypeIndex(), etNone);
    // Going back to a valid type first makes sure the next etNone comes from -7 and is not left
    // over from 4.
    params.SetTypeIndex(etExplosion);
    EXPECT_EQ(params.TypeIndex(), etExplosion);
    params.SetTypeIndex(-7);
    EXPECT_EQ(params.TypeIndex(), etNone);
}

TEST(DefaultParameterListsTest, ValueByKeyFindsTheFirstMatchingRow) {
    TDefaultParameterLists params;
    EXPECT_EQ(ValueByKey(params, plGlobal, "Gridsize"), "8x8");
    // Keys are compared with case, and a key that is not found gives an empty string, which looks
    // the same as an empty cell.
    EXPECT_EQ(ValueByKey(params, plGlobal, "gridsize"), "");
    EXPECT_EQ(ValueByKey(params, plSpark, "Size"), "0.5");
    EXPECT_EQ(ValueByKey(params, plBase, "Nope"), "");
}
