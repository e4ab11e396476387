package dep;

public class Sql {
    public static String module() {
        return java.sql.JDBCType.INTEGER.getClass().getModule().getName();
    }
}
