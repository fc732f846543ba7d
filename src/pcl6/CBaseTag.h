// Common bases of every tag object of the analyser and the shared pointer
// types through which the tags are owned.
#ifndef QUORPEL_PCL6_CBASETAG_H
#define QUORPEL_PCL6_CBASETAG_H

#include <boost/shared_ptr.hpp>

#include <vector>

namespace pcl6 {

// A tag of the stream: its code is the byte that starts it (27, 41 and 64 for
// the three kinds of text line).
class CBaseTag {
public:
    explicit CBaseTag(const int& tag) : ptTag(tag) {}
    virtual ~CBaseTag() = default;
    CBaseTag(const CBaseTag&) = delete;
    CBaseTag& operator=(const CBaseTag&) = delete;

    int GetTag() const { return ptTag; }

protected:
    int ptTag;
};

// A tag that the reader counts as read: operator, embedded data or text line.
class COperator : public CBaseTag {
public:
    explicit COperator(const int& tag) : CBaseTag(tag) {}
    // Whether the tag is complete.
    virtual bool IsCorrect() const = 0;
};

class CDataType;
class CAttribute;
class CPclOperator;
class CPjlOperator;
class CEmbedType;

typedef boost::shared_ptr<CDataType> CDataTypePtr;
typedef boost::shared_ptr<CAttribute> CAttributePtr;
typedef boost::shared_ptr<COperator> COperatorPtr;
typedef boost::shared_ptr<CPclOperator> CPclOperatorPtr;
typedef boost::shared_ptr<CPjlOperator> CPjlOperatorPtr;
typedef boost::shared_ptr<CEmbedType> CEmbedTypePtr;

// The attributes read since the last operator, in stream order.
typedef std::vector<CAttributePtr> CAttributeList;

} // namespace pcl6

#endif
