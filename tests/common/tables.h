// What the tests' tables of cases share.
#ifndef INDIRECTION_TESTS_TABLES_H
#define INDIRECTION_TESTS_TABLES_H

#include <string>

#include <gtest/gtest.h>

// Names each case of a table after its first field.
template <typename Case> std::string name_of(const testing::TestParamInfo<Case> &tested)
{
    return tested.param.name;
}

#endif
