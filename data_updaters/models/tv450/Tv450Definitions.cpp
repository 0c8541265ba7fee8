/*
 * Publishes the TV450 summary grid and six structure descriptors, the W and H variants of versions
 * 2.1 to 2.3. All six come from Tv450Definition and share the field template, grid, TV450 family,
 * scheme A and 128 pages. Only the class name differs, so a change to the grid or the template
 * reaches every one of them.
 */
#include "Tv450Definitions.h"

#include "Tv450Family.h"
#include "data_updaters/CalibDefinition.h"

namespace {

// Index 123 is the template's end-of-list entry. In the grid, the first three columns hold chain
// fields below 123 and the fourth holds word fields from 124 on. kChainEnd fills the first two
// cells of row 10 and the last cell of rows 19 and 20.
constexpr uint16_t kChainEnd = 123;  // a terminator: the cell stays empty

}  // namespace

// Summary grid, row by row; also the names SetVal accepts.
const uint16_t kTv450Grid[kTv450GridRows * kTv450GridColumns] = {
    43,        89,        104, 126,        // 0
    48,        94,        106, 127,        // 1
    80,        81,        84,  128,        // 2
    82,        83,        85,  129,        // 3
    45,        91,        77,  130,        // 4
    39,        86,        78,  131,        // 5
    6,         7,         11,  132,        // 6
    41,        87,        14,  133,        // 7
    115,       116,       53,  134,        // 8
    20,        97,        19,  135,        // 9
    kChainEnd, kChainEnd, 17,  136,        // 10
    29,        31,        18,  138,        // 11
    40,        110,       26,  139,        // 12
    117,       120,       52,  140,        // 13
    42,        88,        2,   141,        // 14
    44,        90,        3,   142,        // 15
    47,        93,        109, 146,        // 16
    55,        57,        56,  147,        // 17
    121,       59,        58,  144,        // 18
    69,        72,        71,  kChainEnd,  // 19
    70,        68,        67,  kChainEnd,  // 20
    113,       101,       103, 148,        // 21
    114,       9,         102, 149,        // 22
    111,       98,        100, 150,        // 23
    112,       105,       99,  151,        // 24
    4,         15,        79,  152,        // 25
    5,         16,        60,  153,        // 26
    8,         27,        54,  154,        // 27
    12,        30,        76,  155,        // 28
    73,        62,        75,  156,        // 29
    74,        63,        61,  157,        // 30
    32,        33,        0,   158,        // 31
    22,        24,        64,  159,        // 32
    23,        28,        65,  160,        // 33
    25,        10,        13,  161,        // 34
    118,       119,       37,  162,        // 35
    46,        92,        38,  163,        // 36
    95,        107,       108, 124,        // 37
};

namespace {

// Here cell_base is 22, where the TR260 definition uses 17. Being constexpr lets each result below
// serve as a template argument.
constexpr CalibDefinition Tv450Definition(const char* class_name) {
  return {.class_name = class_name,
          .family = &kTv450Family,
          .field_template = kTv450FieldTemplate,
          .fields_count = kTv450FieldsCount,
          .scheme = &kCalibSchemeA,
          .pages_count = 128,
          .grid = kTv450Grid,
          .rows = kTv450GridRows,
          .columns = kTv450GridColumns,
          .cell_base = 22};
}

// The class name passed in is the only thing that sets these six definitions apart.
constexpr CalibDefinition kW21 = Tv450Definition("RegTV450KT_LN_W_V2_1_Def");
constexpr CalibDefinition kW22 = Tv450Definition("RegTV450KT_LN_W_V2_2_Def");
constexpr CalibDefinition kW23 = Tv450Definition("RegTV450KT_LN_W_V2_3_Def");
constexpr CalibDefinition kH21 = Tv450Definition("RegTV450KT_LN_H_V2_1_Def");
constexpr CalibDefinition kH22 = Tv450Definition("RegTV450KT_LN_H_V2_2_Def");
constexpr CalibDefinition kH23 = Tv450Definition("RegTV450KT_LN_H_V2_3_Def");

}  // namespace

// Each definition is a template argument to CalibDefinitionDesc, so it must be a constant
// expression. constinit then makes each descriptor ready before any dynamic initialization reads
// it.
constinit const CalibDataDesc RegTV450KT_LN_W_V2_1_Def = CalibDefinitionDesc<kW21>();
constinit const CalibDataDesc RegTV450KT_LN_W_V2_2_Def = CalibDefinitionDesc<kW22>();
constinit const CalibDataDesc RegTV450KT_LN_W_V2_3_Def = CalibDefinitionDesc<kW23>();
constinit const CalibDataDesc RegTV450KT_LN_H_V2_1_Def = CalibDefinitionDesc<kH21>();
constinit const CalibDataDesc RegTV450KT_LN_H_V2_2_Def = CalibDefinitionDesc<kH22>();
constinit const CalibDataDesc RegTV450KT_LN_H_V2_3_Def = CalibDefinitionDesc<kH23>();
